// URLs against Python's urlsplit, the path normalisation, and the cases
// where this URL class parts from urlsplit on purpose.
#include "foundation/EngineCharset.h"
#include "net/CUrl.h"

#include <gtest/gtest.h>

using namespace tolvane;

namespace {

struct UrlCase {
    const char* url;
    const char* scheme;
    const char* host;
    const char* port;
    const char* path;
    const char* query;
    const char* fragment;
    bool valid;
};

const UrlCase URL_CASES[] = {
#include "url_cases.inc"
};

} // namespace

TEST(Url, AgreesWithPythonsUrlsplit)
{
    for (const UrlCase& c : URL_CASES) {
        SCOPED_TRACE(c.url);
        CUrl url(c.url);
        EXPECT_EQ(url.getScheme(), c.scheme);
        EXPECT_EQ(url.getHost(), c.host);
        EXPECT_EQ(url.getPortText(), c.port);
        EXPECT_EQ(url.getPath(), c.path);
        EXPECT_EQ(url.getQuery(), c.query);
        EXPECT_EQ(url.getFragment(), c.fragment);
        EXPECT_EQ(url.isValid(), c.valid);
        EXPECT_EQ(url.getRequestPath(), std::string(c.path) + c.query + c.fragment);
    }
}

TEST(Url, TheExamplesSplitAsDescribed)
{
    CUrl v6("http://[::1]:8080/x?y#z");
    EXPECT_EQ(v6.getHost(), "::1");
    EXPECT_EQ(v6.getPort(), 8080);
    // The fragment is sent.
    EXPECT_EQ(v6.getRequestPath(), "/x?y#z");

    CUrl bare("http://example.com");
    EXPECT_EQ(bare.getRequestPath(), "");
    EXPECT_EQ(bare.getPort(), 0);

    CUrl noScheme("host:81/a");
    EXPECT_EQ(noScheme.getScheme(), "");
    EXPECT_EQ(noScheme.getHost(), "host");
    EXPECT_EQ(noScheme.getPortText(), "81");
    EXPECT_EQ(noScheme.getPath(), "/a");
    EXPECT_TRUE(noScheme.isPlainHttp());
}

TEST(Url, WhereItPartsFromUrlsplit)
{
    struct Case {
        const char* url;
        const char* path;
        const char* query;
        const char* fragment;
    } cases[] = {
        // '\' separates like '/' (urlsplit keeps it as a path byte) and
        // the path is normalised.
        {"http://h/a\\.\\b", "/a\\b", "", ""},
        {"http://h/a/./b/../c", "/a/c", "", ""},
        // The fragment starts at the last '#' after a '?' (urlsplit: the first).
        {"http://h/p?q#f1#f2", "/p", "?q#f1", "#f2"},
        // A '#' before the '?' stays in the path (urlsplit: fragment "#a?b").
        {"http://h/p#a?b", "/p#a", "?b", ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.url);
        CUrl url(c.url);
        EXPECT_EQ(url.getPath(), c.path);
        EXPECT_EQ(url.getQuery(), c.query);
        EXPECT_EQ(url.getFragment(), c.fragment);
    }
}

TEST(Url, AuthoritiesThatCouldMisleadAreRefused)
{
    struct Case {
        const char* url;
        bool valid;
        const char* host;
    } cases[] = {
        // urlsplit would take "user:pass" as user information and "evil" as the host.
        {"http://user:pass@evil/x", false, nullptr},
        {"http://good.example@evil.example/", false, nullptr},
        // The authority ends at '?' or '#' too.
        {"http://h?@evil/", true, "h"},
        {"http://h#@evil/", true, "h"},
        {"http://ho st/", false, nullptr},
        {"http://h\tx/", false, nullptr},
        {"http:///path", false, ""},
        {"http://[::1/", false, nullptr},
        {"http://[::1]x/", false, nullptr},
        {"http://h:/", true, "h"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.url);
        CUrl url(c.url);
        EXPECT_EQ(url.isValid(), c.valid);
        if (c.host) {
            EXPECT_EQ(url.getHost(), c.host);
        }
    }
}

TEST(Url, OnlyPlainHttpIsSpoken)
{
    EXPECT_TRUE(CUrl("http://h/").isPlainHttp());
    EXPECT_TRUE(CUrl("HTTP://h/").isPlainHttp());
    EXPECT_TRUE(CUrl("h/").isPlainHttp());
    EXPECT_FALSE(CUrl("https://h/").isPlainHttp());
    EXPECT_FALSE(CUrl("ftp://h/").isPlainHttp());
}

TEST(Url, NormalisingPaths)
{
    struct Case {
        const char* in;
        const char* out;
    } cases[] = {
        {"/a/./b/../c", "/a/c"},
        {"/a/b/../../../c", "c"},
        {"\\a\\.\\b", "\\a\\b"},
        {"/a/b/.", "/a/b/"},
        {"/a/b/..", "/a/"},
        {"/a//b", "/a//b"},
        {"", ""},
        {"..", ""},
        {"/", "/"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.in);
        EXPECT_EQ(normalizeUrlPath(c.in, CHARSET_UTF8), c.out);
    }
}

TEST(Url, AShiftJisTrailByte0x5CIsNoSeparator)
{
    // "表" is 0x95 0x5C and "ソ" 0x83 0x5C in Shift_JIS.
    const std::string hyo = "\x95\x5C";
    const std::string so = "\x83\x5C";
    EXPECT_EQ(normalizeUrlPath("/" + hyo + "/../a", CHARSET_SHIFT_JIS), "/a");
    EXPECT_EQ(normalizeUrlPath("/" + hyo + ".." + so + "/b", CHARSET_SHIFT_JIS), "/" + hyo + ".." + so + "/b");
    EXPECT_EQ(normalizeUrlPath("/x/" + so + "/./c", CHARSET_SHIFT_JIS), "/x/" + so + "/c");
    // Read byte by byte, the same text would lose a segment.
    EXPECT_EQ(normalizeUrlPath("/" + hyo + "../a", CHARSET_UTF8), "/a");
    EXPECT_EQ(normalizeUrlPath("/" + hyo + "../a", CHARSET_SHIFT_JIS), "/" + hyo + "../a");
    // A lead byte cut short by the end is copied as far as the text goes.
    EXPECT_EQ(normalizeUrlPath("/a/\x95", CHARSET_SHIFT_JIS), "/a/\x95");
}

TEST(Url, RelativeLocationsResolveAgainstTheUrl)
{
    CUrl base("http://h:81/dir/page?q#f");
    struct Case {
        const char* location;
        const char* resolved;
    } cases[] = {
        {"http://other/x", "http://other/x"},
        {"//other:82/y", "http://other:82/y"},
        {"/abs", "http://h:81/abs"},
        {"rel", "http://h:81/dir/rel"},
        {"../up", "http://h:81/dir/../up"},
        {"?n", "http://h:81/dir/page?n"},
        {"#g", "http://h:81/dir/page?q#g"},
        {"https://secure/", "https://secure/"},
        {"/p?next=http://x/", "http://h:81/p?next=http://x/"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.location);
        EXPECT_EQ(CUrl::resolve(base, c.location), c.resolved);
    }
    EXPECT_EQ(CUrl(CUrl::resolve(base, "../up")).getPath(), "/up");
}
