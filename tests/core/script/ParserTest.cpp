/*
 * Runs CTolvaneParser over scenario texts and compares the compiled blocks, labels and messages
 * with what is expected. The helper parse() returns copies of the results, and dumpScenario turns
 * blocks and labels into lines that compare as text. The flow tests go a step further: run()
 * executes the compiled blocks with a small interpreter, so jump targets are judged by the text
 * that comes out. The TagIni tests let the parser find its line-tag settings by itself, which is
 * why they change the current folder. The last group starts the dump tool as a separate process
 * and checks its output and exit status.
 */
#include "core/script/CCompute.h"
#include "core/script/CTolvaneParser.h"
#include "core/script/CTolvaneVariables.h"
#include "core/script/ScenarioDump.h"
#include "foundation/CIni.h"
#include "foundation/Encoding.h"
#include "foundation/EngineCharset.h"
#include "foundation/PackRegistry.h"
#include "tools/CPackWriter.h"
#include "platform/Numbers.h"

#include "parser_cases.inc"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

using namespace tolvane;
using testing::ElementsAre;
using testing::IsEmpty;

namespace {

// Indexed by the charset number, as are the input and expected arrays of a case, so the order must
// match the values 0, 1 and 2 that the suite is instantiated with.
const char* const charsetNames[] = {"ShiftJIS", "EucJp", "Utf8"};

// chara = name, face; bgm = storage; if = estimate.
const char* const CASE_SETTINGS = "[chara]\n0=name\n1=face\n[bgm]\n0 = storage\n[if]\n0=estimate\n";

// Makes a new settings object on each call. A section names the values of its line tag by
// position: with [chara] as above, "chara 太郎,笑顔" gets name="太郎" and face="笑顔".
std::shared_ptr<const CIni> caseSettings()
{
    auto ini = std::make_shared<CIni>();
    ini->parse(CASE_SETTINGS);
    return ini;
}

// A final newline adds no empty entry: "a\nb\n" gives two lines and an empty text none. A blank
// line in the middle is kept as an empty string.
std::vector<std::string> splitLines(const std::string& text)
{
    std::vector<std::string> lines;
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);)
        lines.push_back(line);
    return lines;
}

// What one parse leaves behind, held by value so that a test can still look at it after the parser
// and its text buffer are gone.
struct Result {
    std::vector<std::string> dump;
    std::vector<std::string> messages;
    std::vector<CScriptBlock> blocks;
    CTolvaneParser::Labels labels;
};

// The text goes into a buffer of exactly its size, so that a read past its
// end is caught by the address sanitizer.
Result parse(std::string_view text, int charset, std::shared_ptr<const CIni> settings = caseSettings())
{
    std::vector<char> buffer(text.begin(), text.end());
    // The settings may be null, which stands for a missing tag file; line tags with values are
    // then dropped with a message.
    CTolvaneParser parser(std::move(settings));
    parser.setCharset(charset);
    parser.setSource({buffer.data(), buffer.size()});
    parser.parse();
    Result r;
    // The dump reads the labels, so it has to be made before they are moved out of the parser
    // below.
    r.dump = splitLines(dumpScenario(parser.getBlocks(), parser.getLabels(), charset));
    r.messages = parser.getMessages();
    r.blocks = parser.getBlocks().toVector();
    r.labels = std::move(parser.getLabels());
    return r;
}

// The parameter is the index of a case in the fixture table, followed by the charset.
class ParserCases : public testing::TestWithParam<std::tuple<size_t, int>> {};

TEST_P(ParserCases, MakesTheBlocksLabelsAndMessages)
{
    const auto& c = fixtures::CASES[std::get<0>(GetParam())];
    const int charset = std::get<1>(GetParam());
    std::vector<std::string> dump, messages;
    for (std::string_view line : c.expected[charset]) {
        // The fixture keeps messages among the dump lines, marked by "! ". The mark is cut off and
        // the two kinds are collected apart, so their order relative to each other is not
        // compared.
        if (line.substr(0, 2) == "! ")
            messages.emplace_back(line.substr(2));
        else
            dump.emplace_back(line);
    }
    Result r = parse(c.input[charset], charset);
    EXPECT_EQ(r.dump, dump);
    // Messages of an EUC-JP scenario are UTF-8.
    if (charset == CHARSET_EUC_JP) {
        // The expected messages are bytes of the case's own charset, so the actual ones are
        // converted to EUC-JP first. For the other two charsets both sides are compared as they
        // are.
        for (std::string& m : r.messages)
            m = unicodeToEuc(utf8ToUnicode(m));
    }
    EXPECT_EQ(r.messages, messages);
}

// GoogleTest takes only letters, digits and underscores in a parameter name and wants each name
// once. Other characters are dropped and the letter after them is capitalized: "open if-block" in
// UTF-8 becomes "OpenIfBlock_Utf8". Two case names that differ only in punctuation or in such
// capitals would therefore clash.
std::string caseName(const testing::TestParamInfo<ParserCases::ParamType>& info)
{
    std::string name;
    bool upper = true;
    for (const char* p = fixtures::CASES[std::get<0>(info.param)].name; *p; ++p) {
        if (std::isalnum(static_cast<unsigned char>(*p))) {
            name += upper ? static_cast<char>(std::toupper(static_cast<unsigned char>(*p))) : *p;
            upper = false;
        } else {
            upper = true;
        }
    }
    return name + "_" + charsetNames[std::get<1>(info.param)];
}

// Range leaves out its end, so the indexes run from 0 to the last case, each combined with the
// three charsets.
INSTANTIATE_TEST_SUITE_P(Scenarios, ParserCases,
                         testing::Combine(testing::Range<size_t>(0, fixtures::CASES.size()), testing::Values(0, 1, 2)),
                         caseName);

// --- without line-tag settings ---------------------------------------------

TEST(Parser, WithoutSettingsLineTagsWithValuesAreDropped)
{
    for (int charset : {CHARSET_SHIFT_JIS, CHARSET_UTF8}) {
        const std::string scenario = "Hello world\ncm\nchara 太郎\n";
        Result r = parse(charset == CHARSET_UTF8 ? scenario : utf8ToSjis(scenario), charset, nullptr);
        EXPECT_THAT(r.dump, ElementsAre("0 3 cm")) << charset;
        const std::string text =
            "スクリプト内にラインタグを見つけましたが、タグ設定ファイルが見つからないため、無視されます。";
        const std::string local = charset == CHARSET_UTF8 ? text : utf8ToSjis(text);
        EXPECT_THAT(r.messages, ElementsAre("(2): " + local, "(4): " + local));
    }
}

// Each case moves into a folder of its own, and forgets the archives the
// case before it may have left open.
class TagIni : public testing::Test {
protected:
    void SetUp() override
    {
        const auto* info = testing::UnitTest::GetInstance()->current_test_info();
        // The folder is named after the running test, so the cases cannot see each other's tag.ini
        // or archive. Removing it first also clears what an earlier run left there.
        m_folder = std::filesystem::path(TOLVANE_BINARY_DIR) / "parser_tag_ini" / info->name();
        std::filesystem::remove_all(m_folder);
        std::filesystem::create_directories(m_folder);
        // The old folder has to be noted before the move, since TearDown returns to it.
        m_previous = std::filesystem::current_path();
        std::filesystem::current_path(m_folder);
        clearPackCache();
    }
    void TearDown() override
    {
        std::filesystem::current_path(m_previous);
        // Clears the cache again after leaving, so that tests running later do not meet an archive
        // from this folder.
        clearPackCache();
    }

    // Uses the constructor without settings, which makes the parser look for tag.ini itself.
    // Messages are appended after the dump with the "! " mark, so that one list shows both.
    static std::vector<std::string> parseDefault(std::string_view text)
    {
        CTolvaneParser parser;
        parser.setCharset(CHARSET_UTF8);
        parser.setSource(text);
        parser.parse();
        std::vector<std::string> out = splitLines(dumpScenario(parser.getBlocks(), parser.getLabels(), CHARSET_UTF8));
        for (const std::string& m : parser.getMessages())
            out.push_back("! " + m);
        return out;
    }

    std::filesystem::path m_folder;
    std::filesystem::path m_previous;
};

TEST_F(TagIni, IsReadAsALooseFile)
{
    // The stream is a temporary: it is closed, and the file complete, at the end of this
    // statement, before the parser looks for it. The comment line and the CR LF line ends are part
    // of what is tested.
    std::ofstream("tag.ini", std::ios::binary) << "; line tags\r\n[chara]\r\n0=name\r\n1=face\r\n";
    EXPECT_THAT(parseDefault("chara 太郎,笑顔\n"), ElementsAre("0 2 chara face=\"笑顔\" name=\"太郎\""));
}

TEST_F(TagIni, IsReadFromTheRootArchive)
{
    CPackWriter writer;
    writer.addMember("tag.ini", "[bgm]\n0=storage\n");
    // write() gives a false value on success, so the assertion stops the test when the archive
    // could not be made.
    ASSERT_FALSE(writer.write(getRootArchivePath())) << writer.getError();
    EXPECT_THAT(parseDefault("bgm 海\n"), ElementsAre("0 2 bgm storage=\"海\""));
}

TEST_F(TagIni, WithoutItLineTagsWithValuesAreDropped)
{
    EXPECT_THAT(parseDefault("bgm 海\ncm\n"),
                ElementsAre("0 3 cm", "! (2): スクリプト内にラインタグを見つけましたが、タグ設定ファイルが見つからないため、無視されます。"));
}

TEST(Parser, AnUnknownDirectiveIsNamedAsWritten)
{
    // The name in the message keeps its "&" and comes in the scenario's charset: the Shift_JIS run
    // expects the whole message in Shift_JIS bytes.
    Result r = parse("[&未知]", CHARSET_UTF8);
    EXPECT_THAT(r.messages, ElementsAre("(1): 未知のプリプロセッサ &未知 が見つかりました。無視されます。"));
    r = parse(utf8ToSjis("[&未知]"), CHARSET_SHIFT_JIS);
    EXPECT_THAT(r.messages, ElementsAre(utf8ToSjis("(1): 未知のプリプロセッサ &未知 が見つかりました。無視されます。")));
}

// --- the compiled flow, run ---------------------------------------------------

// Runs blocks the way the core does: conditions from "estimate" (a leading
// "$" evaluated), a false one jumps to the target, jumps always; "inc"
// counts a variable up; "print" writes its text. An index at or past the end
// ends the run.
std::string run(const std::vector<CScriptBlock>& blocks, CTolvaneVariables& variables, int steps = 10000)
{
    std::string out;
    size_t index = 0;
    while (index < blocks.size()) {
        // Limits the number of executed blocks, so that a wrong jump target shows up as
        // "<endless>" in a failed comparison instead of hanging the test.
        if (--steps < 0)
            return out + "<endless>";
        // The index moves on before the block is carried out, so a jump below simply overwrites it
        // and a block without a jump falls through to the next.
        const CScriptBlock& b = blocks[index++];
        const std::string& name = b.getName();
        if (name == "if" || name == "elseif" || name == "loop") {
            // A block without the attribute gives a text that counts as 0, so "[if]" with no
            // estimate is false.
            std::string estimate = b.getAttribute("estimate");
            if (!estimate.empty() && estimate[0] == '$')
                estimate = variables.evaluate(estimate.substr(1));
            // Only a false condition jumps. For a loop the target lies behind its closing jump;
            // for an if or elseif it is the next alternative or the end.
            if (atol32(estimate.c_str()) == 0)
                index = static_cast<size_t>(atol32(b.getAttribute(INDEX_ATTRIBUTE).c_str()));
        } else if (name == GOTO_TAG) {
            index = static_cast<size_t>(atol32(b.getAttribute(INDEX_ATTRIBUTE).c_str()));
        } else if (name == "inc") {
            // A variable that was not set reads as 0, so counting starts at 1 without any
            // preparation.
            variables.setInt(b.getAttribute("name"), variables.getInt(b.getAttribute("name")) + 1);
        } else if (name == "print") {
            out += b.getAttribute("data");
        }
    }
    return out;
}

// Compiles the text as UTF-8, sets the given variables and runs the blocks. The variables are new
// for each call, so no counter carries over from one expectation to the next.
std::string runWith(std::string_view text, std::map<std::string, int32_t> values)
{
    Result r = parse(text, CHARSET_UTF8);
    CTolvaneVariables variables;
    for (const auto& [name, value] : values)
        variables.setInt(name, value);
    return run(r.blocks, variables);
}

TEST(ParserFlow, TakesOneBranchOfAnIf)
{
    // The final "e" stands behind the closing tag and must appear for each value; a missing one
    // would mean that a branch jumped too far. The value 4 meets no condition and reaches the
    // else.
    const char* text = "[if estimate=\"$f == 1\"]a[elseif estimate=\"$f == 2\"]b[elseif estimate=\"$f == 3\"]c"
                       "[else]d[/if]e";
    EXPECT_EQ(runWith(text, {{"f", 1}}), "ae");
    EXPECT_EQ(runWith(text, {{"f", 2}}), "be");
    EXPECT_EQ(runWith(text, {{"f", 3}}), "ce");
    EXPECT_EQ(runWith(text, {{"f", 4}}), "de");
    EXPECT_EQ(runWith("[if]a[/if]b", {}), "b") << "no estimate is false";
}

TEST(ParserFlow, LoopsEvaluateTheirConditionOnEachPass)
{
    // The variable i is 0, 1 and 2 at the three passes that print; at 3 the condition fails.
    // Starting from 5 it fails at once, so the body is skipped altogether.
    EXPECT_EQ(runWith("[loop estimate=\"$i < 3\"][inc name=i]a[/loop]b", {}), "aaab");
    EXPECT_EQ(runWith("[loop estimate=\"$i < 3\"][inc name=i]a[/loop]b", {{"i", 5}}), "b");
    // The variable j is not reset between outer passes. In the first, i is 1 and j runs to 2,
    // giving "oe"; in the second, i is 2 and j goes on from 2 to 4, giving "oe" again. This needs
    // the inner loop to jump back to its own condition, not to the outer one.
    EXPECT_EQ(runWith("[loop estimate=\"$i < 2\"][inc name=i][loop estimate=\"$j < 2 * i\"][inc name=j]"
                      "[if estimate=\"$j % 2\"]o[else]e[/if][/loop]|[/loop]",
                      {}),
              "oe|oe|");
}

// An if or loop that the file never closes must not send a false condition
// back to the first block: the run ends instead of repeating.
TEST(ParserFlow, AnOpenIfOrLoopEndsTheFile)
{
    // The text before the if makes a jump to block 0 visible: it would be printed again and again.
    EXPECT_EQ(runWith("あ[if estimate=0]b", {}), "あ");
    EXPECT_EQ(runWith("[if estimate=0]b", {}), "");
    EXPECT_EQ(runWith("[if estimate=0]b[else]c", {}), "c");
    // Here the true branch has to jump over the open else, whose end is the end of the blocks.
    EXPECT_EQ(runWith("[if estimate=1]b[else]c", {}), "b");
    // The condition would still hold after one pass, but without a closing tag there is no jump
    // back, so "a" is printed once.
    EXPECT_EQ(runWith("[loop estimate=\"$i < 2\"][inc name=i]a", {}), "a");
    EXPECT_EQ(runWith("[loop estimate=0]a", {}), "");
}

// --- line ends ----------------------------------------------------------------

std::string readFile(const std::string& path)
{
    // Binary mode keeps CR bytes as they are, which the line-end test depends on. A file that
    // cannot be opened gives an empty string.
    std::ifstream in(path, std::ios::binary);
    return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

const std::string SCENARIOS = TOLVANE_SOURCE_DIR "/tests/core/script/scenarios/";

// With CR LF a line tag with values ends at the CR and keeps its own line;
// with LF it ends at the newline and carries the next. Everything else is
// the same.
TEST(Parser, LineNumbersAreTheSameForLfAndCrLfButForLineTags)
{
    const std::string lf = readFile(SCENARIOS + "line_ends.iet");
    // An empty text would let the comparison of the two versions succeed without testing anything.
    ASSERT_FALSE(lf.empty());
    // A CR already in the file would end up as CR CR LF in the second version.
    ASSERT_EQ(lf.find('\r'), std::string::npos);
    std::string crlf;
    for (char c : lf)
        crlf += c == '\n' ? std::string("\r\n") : std::string(1, c);

    Result a = parse(lf, CHARSET_UTF8);
    Result b = parse(crlf, CHARSET_UTF8);
    EXPECT_THAT(a.messages, IsEmpty());
    EXPECT_THAT(b.messages, IsEmpty());
    EXPECT_EQ(a.labels, b.labels);
    // The loop below uses the same index for both lists, so the test must stop here if their sizes
    // differ.
    ASSERT_EQ(a.blocks.size(), b.blocks.size());
    std::vector<int> lineTagLines;
    for (size_t i = 0; i < a.blocks.size(); ++i) {
        const CScriptBlock& x = a.blocks[i];
        const CScriptBlock& y = b.blocks[i];
        EXPECT_EQ(x.getName(), y.getName()) << i;
        EXPECT_EQ(x.getAttributes(), y.getAttributes()) << i;
        // In this scenario the blocks that come from line tags with values are the chara blocks
        // with a name.
        if (x.getName() == "chara" && x.hasAttribute("name")) {
            EXPECT_EQ(x.getLine(), y.getLine() + 1) << i;
            lineTagLines.push_back(y.getLine());
        } else {
            EXPECT_EQ(x.getLine(), y.getLine()) << i << " " << x.toTagText();
        }
    }
    EXPECT_THAT(lineTagLines, ElementsAre(3, 4));
    EXPECT_THAT(a.dump, ElementsAre("0 4 chara face=\"笑顔\" name=\"太郎\"", "1 5 chara name=\"花子\"", "2 6 cm",
                                    "3 7 bg storage=\"海.png\" time=\"500\"", "4 8 print data=\"本文です。\"",
                                    "5 8 @", "6 9 print data=\"次の行\"", "7 9 r",
                                    "8 10 if \\x0bindex=\"11\" estimate=\"$f\"", "9 11 print data=\"条件の中\"",
                                    "10 0 \\x0bgoto \\x0bindex=\"12\"", "11 14 print data=\"ほかの場合\"",
                                    "12 17 loop \\x0bindex=\"15\" estimate=\"$i < 3\"",
                                    "13 17 print data=\"ループ\"", "14 0 \\x0bgoto \\x0bindex=\"12\"", "*start 0",
                                    "*end 15"));
}

// --- the dump tool --------------------------------------------------------------

std::string runTool(const std::string& arguments, int& status)
{
    // Sends the error output into the same pipe, so that messages and failures are part of the
    // returned text.
    const std::string command = std::string(TOLVANE_SCENARIO_DUMP) + " " + arguments + " 2>&1";
    std::unique_ptr<FILE, int (*)(FILE*)> pipe(popen(command.c_str(), "r"), pclose);
    std::string out;
    char chunk[4096];
    while (size_t n = std::fread(chunk, 1, sizeof chunk, pipe.get()))
        out.append(chunk, n);
    // The pipe is released first, because its deleter would otherwise close it a second time.
    // Closing it here, after reading to the end, yields the exit status; 0 means success.
    status = pclose(pipe.release());
    return out;
}

TEST(ScenarioDumpTool, PrintsTheCompiledIfElseifElse)
{
    int status = -1;
    const std::string out = runTool("--charset utf8 " + SCENARIOS + "if_elseif_else.iet", status);
    EXPECT_EQ(status, 0);
    EXPECT_EQ(out, readFile(SCENARIOS + "if_elseif_else.dump"));
}

TEST(ScenarioDumpTool, ReadsTheScenarioAndTagIniFromAnArchive)
{
    // Both the scenario and its settings are members of the archive given as root. The value of
    // chara gets its name only if tag.ini was found there too.
    const std::string archive = std::string(TOLVANE_BINARY_DIR) + "/scenario_dump_game.pfs";
    CPackWriter writer;
    writer.addMember("scene/main.iet", "*start\nchara 太郎\n");
    writer.addMember("tag.ini", "[chara]\n0=name\n");
    ASSERT_FALSE(writer.write(archive)) << writer.getError();
    int status = -1;
    EXPECT_EQ(runTool("--charset utf8 --root " + archive + " scene/main.iet", status),
              "0 3 chara name=\"太郎\"\n*start 0\n");
    EXPECT_EQ(status, 0);
}

TEST(ScenarioDumpTool, ReportsMessagesAfterTheFileName)
{
    int status = -1;
    const std::string path = std::string(TOLVANE_BINARY_DIR) + "/scenario_dump_messages.iet";
    // The unmatched else leaves no block. The open loop does, with index 1 as its target, which is
    // one past the only block and so ends the run.
    std::ofstream(path, std::ios::binary) << "[else]\n[loop]";
    const std::string out = runTool("--charset utf8 " + path, status);
    EXPECT_EQ(status, 0);
    EXPECT_EQ(out, "0 2 loop \\x0bindex=\"1\"\n" + path + "(1): else に対応する if が見つかりません。\n" + path +
                       "(2): loop に対応する /loop が見つかりません。\n");
    // Neither a missing file nor an unknown charset name may end with status 0; the missing file
    // must also print something.
    EXPECT_NE(runTool("--charset utf8 " + path + ".missing", status), "");
    EXPECT_NE(status, 0);
    runTool("--charset klingon " + path, status);
    EXPECT_NE(status, 0);
}

} // namespace
