/*
 * Checks how a folder's spelling is told apart as local or remote, and how a remote one is parsed,
 * written back and refused. A table drives the first test: a row goes through LooksRemote, then
 * ParseRemoteFolder, and a parsed result is turned into text and parsed again. The second test
 * looks at the single fields and at the prefix made from them.
 */
#include "remote/remote_url.h"

#include <gtest/gtest.h>

namespace {

// A malformed remote folder still has remote set to true, so it gets an error instead of being
// taken for a local path. Local rows have both strings empty.
struct Spelling {
    const char* text;
    bool remote;         // LooksRemote
    const char* parsed;  // the canonical form, or "" when nothing is parsed
    const char* error;   // the start of the error for a malformed remote folder
};

TEST(RemoteUrl, SpellingsParseToTheirCanonicalFormOrSayWhatIsWrong) {
    const Spelling cases[] = {
        {"sftp://backup@nas:2222/srv/photos", true, "sftp://backup@nas:2222/srv/photos", ""},
        {"sftp://nas/srv/photos/", true, "sftp://nas/srv/photos", ""},
        {"sftp://nas/", true, "sftp://nas/", ""},
        {"sftp://nas//", true, "sftp://nas/", ""},
        {"backup@nas:/srv/photos", true, "sftp://backup@nas/srv/photos", ""},
        {"nas:/srv/photos", true, "sftp://nas/srv/photos", ""},
        {"nas:/", true, "sftp://nas/", ""},
        {"sftp://[::1]:2222/x", true, "sftp://[::1]:2222/x", ""},
        {"sftp://u@[fe80::1]/x", true, "sftp://u@[fe80::1]/x", ""},
        {"[::1]:/x", true, "sftp://[::1]/x", ""},
        {"u@[::1]:/x", true, "sftp://u@[::1]/x", ""},
        {"sftp://a@b@nas/x", true, "sftp://a@b@nas/x", ""},
        // Local folders: a '/' before the colon, or no colon.
        {"/data/a:b", false, "", ""},
        {"./nas:/x", false, "", ""},
        {"relative/folder", false, "", ""},
        {"/plain", false, "", ""},
        // Malformed remote folders.
        {"sftp://nas", true, "", "the folder's path is missing"},
        {"sftp://nas:22", true, "", "the folder's path is missing"},
        {"nas:", true, "", "the folder's path is missing"},
        {"nas:relative/path", true, "", "the path after the host must be absolute"},
        {"sftp://nas:0/x", true, "", "the port must be"},
        {"sftp://nas:65536/x", true, "", "the port must be"},
        {"sftp://nas:22a/x", true, "", "the port must be"},
        {"sftp://nas:/x", true, "", "the port must be"},
        {"sftp://nas:-1/x", true, "", "the port must be"},
        {"sftp:///x", true, "", "the host is missing"},
        {"sftp://user@/x", true, "", "the host is missing"},
        {"sftp://user@:22/x", true, "", "the host is missing"},
        {"sftp://@nas/x", true, "", "the user name before '@' is empty"},
        {"@nas:/x", true, "", "the user name before '@' is empty"},
        {"sftp://[::1/x", true, "", "the host's '[' is not closed"},
        {"sftp://[::1]x/x", true, "", "unexpected text after the host's ']'"},
        {"sftp://na s/x", true, "", "the host name holds"},
    };
    for (const Spelling& c : cases) {
        SCOPED_TRACE(c.text);
        EXPECT_EQ(LooksRemote(c.text), c.remote);
        std::string error = "untouched";
        auto url = ParseRemoteFolder(c.text, &error);
        EXPECT_EQ(url ? RemoteUrlText(*url) : "", c.parsed);
        // The comparison covers as many characters as the row gives, so a row with an empty error
        // puts no demand on the text.
        EXPECT_EQ(error.substr(0, std::string(c.error).size()), c.error) << error;
        if (url) {
            // The canonical form must parse again to the same path; value() throws, failing the
            // test, if it does not.
            EXPECT_EQ(ParseRemoteFolder(RemoteUrlText(*url)).value().path, url->path);
        }
    }
}

TEST(RemoteUrl, FieldsAndHostPrefix) {
    auto url = ParseRemoteFolder("sftp://backup@nas:2222/srv/photos");
    ASSERT_TRUE(url);
    EXPECT_EQ(url->user, "backup");
    EXPECT_EQ(url->host, "nas");
    EXPECT_EQ(url->port, 2222);
    EXPECT_EQ(url->path, "/srv/photos");
    EXPECT_EQ(RemoteHostPrefix(*url), "sftp://backup@nas:2222");

    auto plain = ParseRemoteFolder("nas:/srv");
    ASSERT_TRUE(plain);
    EXPECT_EQ(plain->user, "");
    EXPECT_EQ(plain->port, 0);
    EXPECT_EQ(RemoteHostPrefix(*plain), "sftp://nas");
}

}  // namespace
