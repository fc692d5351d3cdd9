/*
 * Builds a fixed text of twenty steps in which a word with its ruby alternates with a run of plain
 * text whose ruby is empty. plainText() joins the base texts of the same steps and drops the
 * rubies, so both forms hold the same characters in the same order.
 */
#pragma once
// The page the text benchmarks print: 417 characters with ten rubies.

#include <string>
#include <utility>
#include <vector>

namespace benchpage {

// (text, ruby) steps: a ruby step is one block.
inline std::vector<std::pair<std::string, std::string>> page()
{
    const char* const rubies[][2] = {{"漢字", "かんじ"}, {"振仮名", "ふりがな"}, {"物語", "ものがたり"},
                                     {"時間", "じかん"}, {"約束", "やくそく"}, {"風景", "ふうけい"},
                                     {"記憶", "きおく"}, {"季節", "きせつ"}, {"言葉", "ことば"},
                                     {"未来", "みらい"}};
    const char* const runs[] = {
        "は静かに流れていく。窓の外では、雨がまだ降り続いていた。",
        "を思い出すたびに、胸の奥が少しだけ痛む。あの日、私たちは駅前で別れた。",
        "「また会えるよね？」と彼女は言った。返事をする前に、電車の扉が閉まってしまった。",
        "が変わっても、心の中の景色は変わらない。",
        "を信じて、今日も歩き出す。遠くの空に、小さな光が見えた気がした。",
        "の中で、誰かが名前を呼んでいる。振り返っても、そこには誰もいない、ただ風が吹いているだけ。",
        "は、いつも少し遅れてやってくる。気づいた時には、もう手の届かない場所にある。それが分かっていても、私は追いかけてしまう。",
        "を数えながら、私はゆっくりと目を閉じた。夢の続きを、もう一度だけ見たいと思った。",
        "にできない想いが、静かに積もっていく。雪のように白く、冷たく、そしてどこか温かい。いつか春が来たら、この想いも溶けてしまうのだろうか。",
        "へ続く道は、まだ誰も知らない。それでも、私たちは前へ進む。",
    };
    std::vector<std::pair<std::string, std::string>> steps;
    // Ten is the length of both arrays, which are paired by index; a new entry needs one in each
    // and a higher bound here.
    for (int i = 0; i < 10; ++i) {
        steps.emplace_back(rubies[i][0], rubies[i][1]);
        steps.emplace_back(runs[i], "");
    }
    return steps;
}

inline std::string plainText()
{
    std::string text;
    for (const auto& [base, ruby] : page())
        text += base;
    return text;
}

} // namespace benchpage
