/*
 * Connects each built-in tag name to the member function that runs it. registerTags copies the two
 * constant lists into the core: TAGS becomes tagTable, where dispatchTag looks up a block's name,
 * and RECORDING_TAGS becomes recordingTags. The dispatcher tries this table before the macro
 * files, so a macro named like a built-in tag is not reached by its tag. Names bound to tagNoOp,
 * such as "vibrate", are listed so that they are found and ignored instead of being looked up as
 * macros and reported as unknown.
 */
#include "core/CTolvane.h"

#include "core/script/CTolvaneParser.h"

#include <utility>

namespace tolvane {

namespace {

using Handler = void (CTolvane::*)(CScriptBlock&, bool);

// Every built-in tag name with its handler; names are exact and
// case-sensitive. The internal jump's name begins with a byte that
// scenario text cannot hold, so only the parser makes it.
const std::pair<const char*, Handler> TAGS[] = {
    // flow
    {GOTO_TAG, &CTolvane::tagInternalGoto},
    {"tag", &CTolvane::tagTag},
    {"stop", &CTolvane::tagStop},
    {"jump", &CTolvane::tagJump},
    {"call", &CTolvane::tagCall},
    {"return", &CTolvane::tagReturn},
    {"exit", &CTolvane::tagExit},
    {"calllua", &CTolvane::tagCalllua},
    {"callnative", &CTolvane::tagCallnative},
    // no-op
    {"lua", &CTolvane::tagNoOp},
    {"statusbar", &CTolvane::tagNoOp},
    {"vibrate", &CTolvane::tagNoOp},
    {"trophy", &CTolvane::tagNoOp},
    // debug
    {"debug", &CTolvane::tagDebug},
    {"debugprint", &CTolvane::tagDebugprint},
    {"debugreload", &CTolvane::tagDebugreload},
    // system and window
    {"dialog", &CTolvane::tagDialog},
    {"caption", &CTolvane::tagCaption},
    {"openbrowser", &CTolvane::tagOpenbrowser},
    {"keyconfig", &CTolvane::tagKeyconfig},
    {"mouse", &CTolvane::tagMouse},
    {"rclick", &CTolvane::tagRclick},
    {"avoid", &CTolvane::tagAvoid},
    // save and reset
    {"autosave", &CTolvane::tagAutosave},
    {"save", &CTolvane::tagSave},
    {"load", &CTolvane::tagLoad},
    {"unison", &CTolvane::tagUnison},
    {"reset", &CTolvane::tagReset},
    // sliders
    {"slider", &CTolvane::tagSlider},
    {"uidel", &CTolvane::tagUidel},
    // waits
    {"@", &CTolvane::tagClickWait},
    {"wait", &CTolvane::tagWait},
    // message text
    {"print", &CTolvane::tagPrint},
    {"rt", &CTolvane::tagRt},
    {"rp", &CTolvane::tagRp},
    {"scein", &CTolvane::tagScein},
    {"sceout", &CTolvane::tagSceout},
    {"fontdefault", &CTolvane::tagFontdefault},
    {"fontinit", &CTolvane::tagFontinit},
    {"font", &CTolvane::tagFont},
    {"/font", &CTolvane::tagCloseFont},
    {"scetween", &CTolvane::tagScetween},
    {"prohibit", &CTolvane::tagProhibit},
    {"indent", &CTolvane::tagIndent},
    {"indentmodify", &CTolvane::tagIndentmodify},
    {"wordparts", &CTolvane::tagWordparts},
    {"ruby", &CTolvane::tagRuby},
    {"/ruby", &CTolvane::tagCloseRuby},
    {"link", &CTolvane::tagLink},
    {"/link", &CTolvane::tagCloseLink},
    {"linkreset", &CTolvane::tagLinkreset},
    {"linkenable", &CTolvane::tagLinkreset},
    {"linkdisable", &CTolvane::tagLinkdisable},
    {"chgmsg", &CTolvane::tagChgmsg},
    {"/chgmsg", &CTolvane::tagCloseChgmsg},
    // backlog
    {"backloglayer", &CTolvane::tagBackloglayer},
    {"writebacklog", &CTolvane::tagWritebacklog},
    {"backlog", &CTolvane::tagBacklog},
    // click-wait glyph
    {"glyph", &CTolvane::tagGlyph},
    // text entry
    {"ime", &CTolvane::tagIme},
    // play modes
    {"automode", &CTolvane::tagAutomode},
    {"skip", &CTolvane::tagSkip},
    {"alreadyread", &CTolvane::tagAlreadyread},
    {"hide", &CTolvane::tagHide},
    {"exec", &CTolvane::tagExec},
    // layers
    {"lyc", &CTolvane::tagLyc},
    {"lydel", &CTolvane::tagLydel},
    {"lyrename", &CTolvane::tagLyrename},
    {"lyprop", &CTolvane::tagLyprop},
    {"lyshader", &CTolvane::tagLyshader},
    {"lyevent", &CTolvane::tagLyevent},
    {"lydrag", &CTolvane::tagLydrag},
    {"lyedit", &CTolvane::tagLyedit},
    {"lysave", &CTolvane::tagLysave},
    {"lytween", &CTolvane::tagLytween},
    {"lytweendel", &CTolvane::tagLytweendel},
    {"tweenset", &CTolvane::tagTweenset},
    {"/tweenset", &CTolvane::tagCloseTweenset},
    {"anime", &CTolvane::tagAnime},
    {"animedel", &CTolvane::tagLydel},
    // event bindings
    {"setonclick", &CTolvane::tagSetonclick},
    {"delonclick", &CTolvane::tagDelonclick},
    {"setonrollover", &CTolvane::tagSetonclick},
    {"delonrollover", &CTolvane::tagDelonclick},
    {"setonrollout", &CTolvane::tagSetonclick},
    {"delonrollout", &CTolvane::tagDelonclick},
    {"setondragin", &CTolvane::tagSetonclick},
    {"delondragin", &CTolvane::tagDelonclick},
    {"setondrag", &CTolvane::tagSetonclick},
    {"delondrag", &CTolvane::tagDelonclick},
    {"setondragout", &CTolvane::tagSetonclick},
    {"delondragout", &CTolvane::tagDelonclick},
    {"setonpush", &CTolvane::tagSetonclick},
    {"delonpush", &CTolvane::tagDelonclick},
    {"setonautomodein", &CTolvane::tagSetonclick},
    {"delonautomodein", &CTolvane::tagDelonclick},
    {"setonautomodeout", &CTolvane::tagSetonclick},
    {"delonautomodeout", &CTolvane::tagDelonclick},
    {"setoncommandskipin", &CTolvane::tagSetonclick},
    {"deloncommandskipin", &CTolvane::tagDelonclick},
    {"setoncommandskipout", &CTolvane::tagSetonclick},
    {"deloncommandskipout", &CTolvane::tagDelonclick},
    {"setoncontrolskipin", &CTolvane::tagSetonclick},
    {"deloncontrolskipin", &CTolvane::tagDelonclick},
    {"setoncontrolskipout", &CTolvane::tagSetonclick},
    {"deloncontrolskipout", &CTolvane::tagDelonclick},
    {"setonhidein", &CTolvane::tagSetonclick},
    {"delonhidein", &CTolvane::tagDelonclick},
    {"setonhideout", &CTolvane::tagSetonclick},
    {"delonhideout", &CTolvane::tagDelonclick},
    {"setonbacklogin", &CTolvane::tagSetonclick},
    {"delonbacklogin", &CTolvane::tagDelonclick},
    {"setonbacklogout", &CTolvane::tagSetonclick},
    {"delonbacklogout", &CTolvane::tagDelonclick},
    {"setonwindowbutton", &CTolvane::tagSetonclick},
    {"delonwindowbutton", &CTolvane::tagDelonclick},
    {"setondirchg", &CTolvane::tagSetonclick},
    {"delondirchg", &CTolvane::tagDelonclick},
    {"setonvideofinish", &CTolvane::tagSetonclick},
    {"delonvideofinish", &CTolvane::tagDelonclick},
    {"setonsoundfinish", &CTolvane::tagSetonclick},
    {"delonsoundfinish", &CTolvane::tagDelonclick},
    // screen and transitions
    {"flip", &CTolvane::tagFlip},
    {"trans", &CTolvane::tagTrans},
    {"takess", &CTolvane::tagTakess},
    {"savess", &CTolvane::tagSavess},
    // sound and video
    {"splay", &CTolvane::tagSplay},
    {"sfadein", &CTolvane::tagSplay},
    {"sfadeout", &CTolvane::tagSfadeout},
    {"sstop", &CTolvane::tagSfadeout},
    {"sxfade", &CTolvane::tagSxfade},
    {"sfade", &CTolvane::tagSfade},
    {"span", &CTolvane::tagSpan},
    {"seplay", &CTolvane::tagSeplay},
    {"sefadein", &CTolvane::tagSeplay},
    {"sefadeout", &CTolvane::tagSefadeout},
    {"sestop", &CTolvane::tagSefadeout},
    {"sefade", &CTolvane::tagSefade},
    {"sepan", &CTolvane::tagSepan},
    {"voice", &CTolvane::tagVoice},
    {"/voice", &CTolvane::tagCloseVoice},
    {"video", &CTolvane::tagVideo},
    // variables
    {"var", &CTolvane::tagVar},
    // conditions
    {"if", &CTolvane::tagIf},
    {"elseif", &CTolvane::tagIf},
    {"loop", &CTolvane::tagIf},
    // files and HTTP
    {"file", &CTolvane::tagFile},
    {"httpget", &CTolvane::tagHttpget},
    {"httppost", &CTolvane::tagHttpget},
    // macros
    {"macroadd", &CTolvane::tagMacroadd},
    {"macrodel", &CTolvane::tagMacrodel},
};

// The tags whose handlers keep a copy of their block for a restore to run
// again: the page record's text, font and layout tags, the layer tags and
// layer event bindings, music and sound effects.
const char* const RECORDING_TAGS[] = {
    "print", "rt", "fontinit", "font", "/font", "scein", "sceout", "prohibit", "indent", "indentmodify",
    "wordparts", "ruby", "/ruby", "link", "/link", "voice", "/voice", "lyc", "lyprop", "lyevent", "lyedit",
    "lytween", "anime", "video", "setonclick", "delonclick", "setonrollover", "delonrollover", "setonrollout",
    "delonrollout", "setondragin", "delondragin", "setondrag", "delondrag", "setondragout", "delondragout",
    "splay", "sfadein", "sxfade", "seplay", "sefadein",
};

} // namespace

// Each entry pairs this core with a member pointer, so the table calls back into the object that
// built it and must not be handed to another core. A block named "sestop" finds tagSefadeout, the
// same handler as "sefadeout"; handlers shared this way receive the block itself, whose name still
// tells the tags apart. Filling uses assignment, so if a name stood twice in TAGS, the later row
// would silently replace the earlier one.
void CTolvane::registerTags()
{
    // Built once by the constructor; nothing adds, removes or replaces an
    // entry afterwards, so a found name always has its handler.
    for (const auto& [name, member] : TAGS)
        tagTable[name] = CBuiltInTag{this, member};
    // Recording goes by tag name, not by handler: "setonclick" and "setonpush" both run
    // tagSetonclick, yet only the first is in the list. A new alias of a recorded tag therefore
    // needs its own entry there. The names are not checked against tagTable, so a misspelt one is
    // accepted without notice and matches no tag. When a built-in tag is renamed or removed,
    // change both lists together.
    for (const char* name : RECORDING_TAGS)
        recordingTags.insert(name);
}

} // namespace tolvane
