/*
 * Checks the media container's naming and configuration rules with table-driven cases: URL parsing
 * and escaping, the cached-file name scheme and its file-name safety, single-segment child paths
 * and the caches-folder fallback. It also covers the remote media base built from the controller's
 * address and the transfer timeout and retry rules.
 */
#include <gtest/gtest.h>

#include "base/UrlCacheKey.h"
#include "media/container/CacheName.h"
#include "media/container/DownloadEnvironment.h"
#include "media/container/MediaPaths.h"
#include "media/container/UrlText.h"

namespace tolvane::media {
namespace {

TEST(UrlText, ParsesOnlyValidUrlText) {
    struct Case {
        const char* text;
        bool parses;
        const char* scheme;
        const char* host;
        const char* path;
    };
    // Parsing lowercases the scheme and keeps port, query and fragment out of host and path. A
    // bare relative name parses with an empty scheme and host. Blanks, a lone percent, non-ASCII
    // bytes, an out-of-range port and a non-numeric port are refused.
    const Case cases[] = {
        {"http://10.0.0.5:8080/media/a.mov?x=1#f", true, "http", "10.0.0.5", "/media/a.mov"},
        {"HTTPS://example.org/a", true, "https", "example.org", "/a"},
        {"file:///Users/show/clip.mov", true, "file", "", "/Users/show/clip.mov"},
        {"http:///media/", true, "http", "", "/media/"},
        {"http://[::1]:80/x", true, "http", "[::1]", "/x"},
        {"movie.mp4", true, "", "", "movie.mp4"},
        {"my movie.mp4", false, "", "", ""},     // unescaped blank
        {"100%.png", false, "", "", ""},         // stray percent
        {"caf\xc3\xa9.png", false, "", "", ""},  // not ASCII
        {"http://host:99999/x", false, "", "", ""},
        {"http://host:port/x", false, "", "", ""},
    };
    for (const Case& c : cases) {
        const auto url = UrlText::parse(c.text);
        ASSERT_EQ(url.has_value(), c.parses) << c.text;
        if (url) {
            EXPECT_EQ(url->scheme, c.scheme) << c.text;
            EXPECT_EQ(url->host, c.host) << c.text;
            EXPECT_EQ(url->path, c.path) << c.text;
        }
    }
    // text() returns the input unchanged, query and fragment included, even though host and path
    // leave them out.
    EXPECT_EQ(UrlText::parse("http://10.0.0.5:8080/media/a.mov?x=1#f")->text(),
              "http://10.0.0.5:8080/media/a.mov?x=1#f");
}

TEST(UrlText, LogLinesHidePasswords) {
    // Only a password is masked; a user name alone, or no user info at all, stays as written.
    EXPECT_EQ(UrlText::parse("http://show:secret@h/a.mov")->displayText(),
              "http://show:***@h/a.mov");
    EXPECT_EQ(UrlText::parse("http://show@h/a.mov")->displayText(), "http://show@h/a.mov");
    EXPECT_EQ(UrlText::parse("http://h/a.mov")->displayText(), "http://h/a.mov");
}

TEST(UrlText, AppendsAnEscapedPathComponent) {
    const auto base = UrlText::parse("http://h:1/media/");
    EXPECT_EQ(base->appendingPathComponent("clip.mov").text(), "http://h:1/media/clip.mov");
    // The component is escaped, so a blank, '#' or '?' cannot end the path early. A base without a
    // trailing slash gets one first.
    EXPECT_EQ(base->appendingPathComponent("a b#?.mov").text(), "http://h:1/media/a%20b%23%3F.mov");
    EXPECT_EQ(UrlText::parse("http://h/media")->appendingPathComponent("x").text(),
              "http://h/media/x");
}

TEST(CacheName, FollowsTheNamingRule) {
    const std::string url = "http://server.local/shows/intro.mov";
    // A cache name is "~cached~", the URL's key, '~' and the last path component. Checking the key
    // of "abc" against a fixed value pins the key function itself.
    EXPECT_EQ(cacheName(*UrlText::parse(url)), "~cached~" + base::urlCacheKey(url) + "~intro.mov");
    EXPECT_EQ(base::urlCacheKey("abc"), "5D95Eyw");

    // No extension: no trailing dot.
    const std::string bare = "http://h/stream";
    EXPECT_EQ(cacheName(*UrlText::parse(bare)), "~cached~" + base::urlCacheKey(bare) + "~stream");

    // Only the first 90 characters of the name part are kept; the extension stays.
    const std::string longName = "http://h/" + std::string(120, 'n') + ".png";
    // The 120 'n's are cut to 90, and ".png" is kept whole after the cut.
    EXPECT_EQ(cacheName(*UrlText::parse(longName)),
              "~cached~" + base::urlCacheKey(longName) + "~" + std::string(90, 'n') + ".png");

    // Two URLs ending in the same file name are told apart by their keys.
    EXPECT_NE(cacheName(*UrlText::parse("http://a/x/intro.mov")),
              cacheName(*UrlText::parse("http://a/y/intro.mov")));
}

TEST(CacheName, IsAlwaysOneSafeFileName) {
    // Traversal, escaped slashes, an escaped NUL, an empty or missing last component and escaped
    // dots must each still yield one safe name with the prefix.
    const char* hostile[] = {
        "http://h/..",
        "http://h/a%2F..%2F..%2Fetc%2Fpasswd",
        "http://h/x%00y.png",
        "http://h/",
        "http://h",
        "http://h/%2E%2E",
        "http://h/a.%2F%2F%2Fb",
    };
    for (const char* text : hostile) {
        const std::string name = cacheName(*UrlText::parse(text));
        EXPECT_TRUE(isSafeFileName(name)) << text << " -> " << name;
        EXPECT_TRUE(name.starts_with("~cached~")) << text;
    }
    // Many multi-byte characters are cut to fit one file name, never inside a character.
    std::string wide = "http://h/";
    // Ninety copies of one escaped three-byte character make 270 bytes of name part, too many for
    // one 255-byte file name.
    for (int i = 0; i < 90; ++i) {
        wide += "%E6%97%A5";
    }
    const std::string name = cacheName(*UrlText::parse(wide + ".png"));
    EXPECT_LE(name.size(), 255u);
    EXPECT_TRUE(name.ends_with(".png"));
    // The prefix, a seven-character key, the '~' and ".png" take 20 bytes. The rest must consist
    // of whole three-byte characters, so its length is a multiple of 3.
    EXPECT_EQ((name.size() - std::string("~cached~1234567~.png").size()) % 3, 0u);
}

TEST(MediaPaths, OnlySingleSegmentsStayInsideTheFolder) {
    const std::filesystem::path folder = "/cache/Media-PersistentCache";
    // Parent, absolute, nested, dot, empty, NUL-bearing and 256-byte names are all refused. A name
    // that merely starts with two dots is accepted.
    for (const std::string& name :
         {std::string("../x"), std::string("/etc/passwd"), std::string("a/b"), std::string(".."),
          std::string("."), std::string(""), std::string("a\0b", 3), std::string(256, 'x')}) {
        EXPECT_FALSE(childPath(folder, name).has_value()) << name;
    }
    EXPECT_EQ(*childPath(folder, "movie.mp4"), folder / "movie.mp4");
    EXPECT_EQ(*childPath(folder, "..hidden"), folder / "..hidden");
}

TEST(MediaPaths, CachesFolderFollowsTheBaseDirectoryRule) {
    const std::filesystem::path temp = "/tmp";
    // With null or relative first arguments, the result falls back to the given temporary
    // directory.
    EXPECT_EQ(applicationCachesFolderFor(nullptr, nullptr, temp), "/tmp/Tolvane Player");
    EXPECT_EQ(applicationCachesFolderFor("relative", nullptr, temp), "/tmp/Tolvane Player");
}

ControllerAddress controller(std::uint8_t a, std::uint8_t b, std::uint8_t c, std::uint8_t d,
                             std::uint16_t port) {
    return ControllerAddress{{a, b, c, d}, port};
}

TEST(DownloadEnvironment, ComputesTheMediaBase) {
    struct Case {
        std::optional<std::string> mediaBase;
        std::optional<ControllerAddress> controller;
        std::optional<std::string> expected;
    };
    const auto c = controller(192, 168, 1, 20, 5353);
    // A base without a host takes the controller's host, and also its port unless the base names
    // one. A base naming another host yields none, and unparsable text falls back to the default
    // "/media/" base. Without a controller there is no base.
    const Case cases[] = {
        {std::nullopt, c, "http://192.168.1.20:5353/media/"},
        {"http:///media/", c, "http://192.168.1.20:5353/media/"},
        {"http://:8080/files/", c, "http://192.168.1.20:8080/files/"},  // keeps its port
        {"https:///secure/", c, "https://192.168.1.20:5353/secure/"},
        {"http://other.host/media/", c, std::nullopt},        // names its own host
        {"not a url", c, "http://192.168.1.20:5353/media/"},  // falls back to the default
        {std::nullopt, std::nullopt, std::nullopt},           // no controller known
    };
    for (const Case& k : cases) {
        const auto base = remoteMediaBaseURL({k.mediaBase, k.controller});
        EXPECT_EQ(base ? std::optional(base->text()) : std::nullopt, k.expected)
            << k.mediaBase.value_or("(none)");
    }
    EXPECT_EQ(remoteMediaBaseURL({std::nullopt, c})->appendingPathComponent("clip.mov").text(),
              "http://192.168.1.20:5353/media/clip.mov");
}

TEST(DownloadEnvironment, ReadsTheControllerFromItsSocketAddress) {
    const std::uint8_t raw[16] = {16, 2, 0x14, 0xe9, 10, 0, 0, 7, 0, 0, 0, 0, 0, 0, 0, 0};
    // The test expects this 16-byte record to give port 5353 and host 10.0.0.7. A record that
    // differs in its second byte, and an 8-byte span, are both refused.
    const auto address = ControllerAddress::fromSocketAddress(raw);
    ASSERT_TRUE(address);
    EXPECT_EQ(address->port, 5353);
    EXPECT_EQ(address->host(), "10.0.0.7");
    const std::uint8_t ipv6[16] = {16, 30};
    EXPECT_FALSE(ControllerAddress::fromSocketAddress(ipv6));
    EXPECT_FALSE(ControllerAddress::fromSocketAddress(std::span(raw, 8)));
}

TEST(DownloadEnvironment, TimeoutAndRetryRules) {
    // An unset override uses the default, and a set override beats it. A zero or negative value in
    // use means no limit.
    EXPECT_EQ(transferTimeout(std::nullopt, 0), kNoTransferTimeout);
    EXPECT_EQ(transferTimeout(std::nullopt, 30), 30.0);
    EXPECT_EQ(transferTimeout(0, 30), kNoTransferTimeout);  // the controller's 0 wins
    EXPECT_EQ(transferTimeout(5, 30), 5.0);
    EXPECT_EQ(transferTimeout(std::nullopt, -3), kNoTransferTimeout);
    // Adding the allowance of up to 3 s to the no-limit value leaves it unchanged, so a jittered
    // timeout stays unlimited.
    EXPECT_EQ(kNoTransferTimeout + 3.0, kNoTransferTimeout);  // the allowance keeps "no limit"
    EXPECT_EQ(transferRetries(std::nullopt, 4), 4);
    EXPECT_EQ(transferRetries(-1, 4), -1);
    // One hundred draws check that the allowance stays within 0 to 3 s, both bounds included.
    for (int i = 0; i < 100; ++i) {
        const double allowance = randomTimeoutAllowance();
        EXPECT_GE(allowance, 0.0);
        EXPECT_LE(allowance, 3.0);
    }
}

}  // namespace
}  // namespace tolvane::media
