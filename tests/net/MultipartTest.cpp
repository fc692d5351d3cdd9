// Multipart bodies byte for byte, and read back by Python's email parser.
#include "foundation/CBinaryStream.h"
#include "foundation/CMemory.h"
#include "net/CMimeMultiPart.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <fstream>
#include <iterator>
#include <unistd.h>

using namespace tolvane;

namespace {

// The boundary is a result: writeMultipartBody derives it from the time and the parts. A fixed
// time makes the bytes repeatable. A stream without memory gives an empty text.
std::string writeBody(const MultiPartList& parts, std::string& boundary, std::time_t now)
{
    CBinaryStream stream;
    EXPECT_FALSE(writeMultipartBody(stream, boundary, parts, now));
    std::shared_ptr<CMemory> memory = stream.getMemory();
    return memory ? std::string(reinterpret_cast<const char*>(memory->getData()), memory->getSize()) : "";
}

// Copies the text, so the part does not depend on how long the string lives.
std::shared_ptr<CMemory> memoryOf(const std::string& text)
{
    auto memory = makeMemory(static_cast<uint32_t>(text.size()));
    std::memcpy(memory->getData(), text.data(), text.size());
    return memory;
}

std::string field(const std::string& name, const std::string& fileName = "")
{
    std::string header;
    EXPECT_FALSE(CMimeMultiPart::makeFormDataHeader(name, fileName, header));
    return header;
}

// Content is compared in hex because its own tabs and line ends would break the line format of the
// script; the byte 0x2f becomes "2f". The loop takes unsigned char, since a negative char would
// give an index outside the digits.
std::string hex(const std::string& bytes)
{
    static const char digits[] = "0123456789abcdef";
    std::string out;
    for (unsigned char c : bytes) {
        out += digits[c >> 4];
        out += digits[c & 15];
    }
    return out;
}

// What Python's email parser reads from the body.
std::string parsedByPython(const std::string& body, const std::string& boundary)
{
    // A writable array, because mkstemp replaces the X characters in place.
    char path[] = "/tmp/tolvane_multipart_XXXXXX";
    int fd = mkstemp(path);
    EXPECT_GE(fd, 0);
    EXPECT_EQ(write(fd, body.data(), body.size()), static_cast<ssize_t>(body.size()));
    close(fd);
    std::string command = "/usr/bin/python3 " TOLVANE_SOURCE_DIR "/tests/net/multipart_check.py " +
                          std::string(path) + " '" + boundary + "'";
    // Stays empty if the script cannot be started, and then the comparison in the test fails.
    std::string output;
    if (FILE* pipe = popen(command.c_str(), "r")) {
        char buffer[4096];
        size_t n;
        while ((n = fread(buffer, 1, sizeof buffer, pipe)) > 0)
            output.append(buffer, n);
        pclose(pipe);
    }
    unlink(path);
    return output;
}

} // namespace

TEST(Multipart, TheDescribedBodyByteForByte)
{
    std::string boundary;
    std::string body = writeBody({CMimeMultiPart::createTextPart("Content-Disposition: form-data; name=\"mode\"", "up")},
                                 boundary, 1700000000);
    // Without a clash the boundary is simply the time in decimal.
    EXPECT_EQ(boundary, "1700000000");
    EXPECT_EQ(body, "--1700000000\r\n"
                    "Content-Disposition: form-data; name=\"mode\"\r\n\r\n"
                    "up\r\n"
                    "--1700000000--\r\n");
}

TEST(Multipart, PythonsEmailParserReadsThePartsBack)
{
    // The explicit length of 10 is needed because the first byte is zero. The content also has a
    // line beginning with two dashes, which must not end the part.
    std::string binary("\x00\x01\xff\r\n--x\r\n", 10);
    MultiPartList parts = {
        CMimeMultiPart::createTextPart(field("mode"), "up"),
        CMimeMultiPart::createDataPart(field("file", "save 1.dat"), memoryOf(binary)),
        CMimeMultiPart::createTextPart(field("empty"), ""),
        CMimeMultiPart::createTextPart(field("日本語"), "値"),
    };
    std::string boundary;
    std::string body = writeBody(parts, boundary, 1700000000);
    // One line per part: name, file name or "-" and the content in hex, separated by tabs.
    EXPECT_EQ(parsedByPython(body, boundary), "mode\t-\t" + hex("up") + "\n" +
                                                  "file\tsave 1.dat\t" + hex(binary) + "\n" +
                                                  "empty\t-\t\n" +
                                                  "日本語\t-\t" + hex("値") + "\n");
}

TEST(Multipart, ABoundaryFoundInAPartGetsMoreDigits)
{
    // The content holds the boundary line and its first lengthening.
    std::string trap = "a\r\n--1700000000\r\nb--17000000000c";
    std::string boundary;
    std::string body = writeBody({CMimeMultiPart::createDataPart(field("f", "t"), memoryOf(trap))}, boundary, 1700000000);
    // 1700000000 and 17000000000 both occur after two dashes in the content, so a 0 and then a 1
    // are appended before the boundary is free.
    EXPECT_EQ(boundary, "170000000001");
    EXPECT_EQ(trap.find("--" + boundary), std::string::npos);
    EXPECT_EQ(parsedByPython(body, boundary), "f\tt\t" + hex(trap) + "\n");
}

TEST(Multipart, NamesCannotEndTheHeader)
{
    // Shows that a refused name or file name leaves the output as it was.
    std::string header = "unchanged";
    EXPECT_TRUE(CMimeMultiPart::makeFormDataHeader("a\r\nX-Evil: 1", "", header));
    EXPECT_TRUE(CMimeMultiPart::makeFormDataHeader("a", "f\n.txt", header));
    EXPECT_TRUE(CMimeMultiPart::makeFormDataHeader("a\r", "", header));
    EXPECT_EQ(header, "unchanged");
    // A quote would end the quoted name, but it is written as %22 and not refused like a line end.
    EXPECT_FALSE(CMimeMultiPart::makeFormDataHeader("a\"b", "c\".txt", header));
    EXPECT_EQ(header, "Content-Disposition: form-data; name=\"a%22b\"; filename=\"c%22.txt\"");
}
