#!/usr/bin/python3
"""Writes the seed corpus of system_ini_fuzz: packs of several versions that
hold a "system.ini" (every kind of value: numbers, flags, text, a number cut
short, a Japanese title), packed by the engine's own archive tool.

usage: make_system_ini_seeds.py <tolvane-pack> <corpus folder>"""
import os
import subprocess
import sys
import tempfile

SYSTEM_INI = """; settings of a game
[WINDOWS]
WIDTH=1280px
HEIGHT= 720
TITLE=試験
BOOT=main.iet
CHARSET=UTF-8
SAVEPATH=save\\slot
NO_SAVE=yes
PREVENT_MULTIPLE_PROCESS=seed
DEBUG_LEVEL=-3
[windows]
WIDTH=1
"""

tool, corpus = sys.argv[1], sys.argv[2]
os.makedirs(corpus, exist_ok=True)
with tempfile.TemporaryDirectory() as folder:
    with open(os.path.join(folder, "system.ini"), "w", encoding="utf-8") as out:
        out.write(SYSTEM_INI)
    with open(os.path.join(folder, "main.iet"), "w", encoding="utf-8") as out:
        out.write("[return]\n")
    for version in (0, 2, 6, 9):
        subprocess.run([tool, "-v", str(version), folder, os.path.join(corpus, f"v{version}.pfs")], check=True)
