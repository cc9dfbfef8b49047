// The configuration file: what is taken, and what is said of what is not.
#include <gtest/gtest.h>

#include "platform/platform.h"
#include "store/server_config.h"
#include "support/run_program.h"

namespace store {
namespace {

class ConfigTest : public testing::Test {
 protected:
  // The sentence, empty if all is well. `{R}` in the text is a directory that has a full path here.
  std::string Read(std::string text) {
    const std::string root = platform::IsSystemName(directory_.Path()) ? "/r" : "C:\\r";
    for (std::size_t at = text.find("{R}"); at != std::string::npos; at = text.find("{R}")) {
      text.replace(at, 3, root);
    }
    root_ = root;
    support::WriteForOwner(File(), text);
    return ReadServerConfigFrom(File(), "prod", config_).Message();
  }
  // The sentence of an error in that line.
  std::string In(int line, const std::string& sentence) const {
    return File() + ", line " + std::to_string(line) + ": " + sentence;
  }
  [[nodiscard]] std::string File() const { return directory_.File("korvo.ini"); }

  support::TemporaryDirectory directory_;
  ServerConfig config_;
  std::string root_;
};

TEST_F(ConfigTest, SpacesCommentsAndAByteOrderMarkDoNotCount) {
  EXPECT_EQ(Read("\xEF\xBB\xBF# first\r\n"
                 "\t [ Prod ] ; the server\r\n"
                 "  Repository =\t{R}/a #1;x  # where\r\n"
                 "compression=0\r\n"
                 "; in_place = maybe\r\n"
                 "fresh_after = 0\n"
                 "grace = 90m\n"
                 "in_place = yes\n"),
            "");
  EXPECT_EQ(config_.section, "prod");
  EXPECT_EQ(config_.repository, root_ + "/a") << "a mark with a space before it begins a comment";
  EXPECT_EQ(config_.compression, 0);
  EXPECT_EQ(config_.freshAfter, 0);
  EXPECT_EQ(config_.grace, 90 * 60);
  EXPECT_TRUE(config_.inPlace);
  EXPECT_EQ(Read("[prod]\nrepository = \"{R}/a #1\"\n"), "");
  EXPECT_EQ(config_.repository, root_ + "/a #1");
  EXPECT_EQ(Read("[prod]\nrepository={R}/a#1;2/"), "") << "no space: no comment; no line end needed";
  EXPECT_EQ(config_.repository, root_ + "/a#1;2");
  EXPECT_EQ(config_.freshAfter, 7 * 24 * 3600);
  EXPECT_EQ(config_.grace, 24 * 3600);
}

TEST_F(ConfigTest, MacrosAreFilledIn) {
  const std::string tail = "[DEFAULT]\nrepository={R}\nbase=%(repository)\nx=p%(z)\nz=1\n";
  EXPECT_EQ(Read("[prod]\nrepository=%(base)/%(me)/%(me)\nme=2\n" + tail), "");
  EXPECT_EQ(config_.repository, root_ + "/2/2");
  // A macro of [DEFAULT] means [DEFAULT]'s own keys.
  EXPECT_EQ(Read("[prod]\nrepository={R}/%(z)\nz=p%(x)\n" + tail), "");
  EXPECT_EQ(config_.repository, root_ + "/pp1");
  EXPECT_EQ(Read("[prod]\nrepository={R}\nuser=u\npassword=\"%(x) # p\"\n"), "");
  EXPECT_EQ(config_.password, "%(x) # p");
  EXPECT_EQ(Read("[prod]\nrepository={R}/%(AZ)@[\naz=1\n"), "");
  EXPECT_EQ(config_.repository, root_ + "/1@[");

  EXPECT_EQ(Read("[prod]\nrepository=%(a)\na=%(b)\nb=x%(a)\n"), In(4, "%(a) leads back to itself"));
  EXPECT_EQ(Read("[prod]\nrepository=%(gone)\n"),
            In(2, "%(gone) refers to a key that neither this section nor [DEFAULT] sets"));
  EXPECT_EQ(Read("[prod]\nrepository=%(a/b\n"),
            In(2, "%(key) is expected where \"%(\" is; a value in double quotes has no macros"));
  std::string doubled = "[prod]\nrepository={R}%(a0)\n";
  for (int i = 0; i < 60; ++i) {
    doubled +=
        "a" + std::to_string(i) + "=%(a" + std::to_string(i + 1) + ")%(a" + std::to_string(i + 1) + ")\n";
  }
  EXPECT_NE(Read(doubled + "a60=x\n").find("with its macros the value is too long"), std::string::npos);
  // However long the chain is, the stack is not.
  std::string chain = "[prod]\nrepository=%(a0)\n";
  for (int i = 0; i < 40000; ++i) {
    chain += "a" + std::to_string(i) + "=%(a" + std::to_string(i + 1) + ")\n";
  }
  EXPECT_EQ(Read(chain + "a40000={R}\n"),
            In(102, "%(a100) comes after 100 other macros: write the value out"));
}

TEST_F(ConfigTest, AServerIsNeverSilentlyAnotherOne) {
  EXPECT_EQ(Read("[DEFAULT]\nrepository={R}\n"), "");
  EXPECT_EQ(config_.section, "DEFAULT");
  EXPECT_EQ(TellServer(config_), "repository " + root_ + ", section [DEFAULT] of " + File());
  for (const std::string& right : {std::string(61, 'n'), std::string(61, 'n') + ":5000:u:p"}) {
    EXPECT_TRUE(ReadServerConfigFrom(File(), right, config_)) << right;
  }
  for (const std::string& wrong :
       {std::string(62, 'n'), std::string("a[b"), std::string("a]b"), std::string(":1")}) {
    EXPECT_FALSE(ReadServerConfigFrom(File(), wrong, config_)) << wrong;
  }
  EXPECT_EQ(Read("[prod]\nrepository={R}\n[PROD]\nrepository={R}/2\n"),
            In(3, "section [PROD] began in line 1 already: put its settings there"));
  EXPECT_EQ(Read("[prod]\nrepository={R}\nrepository={R}/2\n"),
            In(3, "repository was set in line 2 already: take one of the two out"));
}

TEST_F(ConfigTest, MistakesAreNamedByFileAndLine) {
  for (const std::string key : {"repositry", "repositoabc"}) {
    EXPECT_EQ(Read("[prod]\n" + key + "={R}\n"),
              In(2, "there is no key " + key + ": did you mean repository?"));
  }
  EXPECT_NE(Read("[prod]\nrepository={R}\ncolour=red\n")
                .find("line 3: there is no key colour: the keys are repository"),
            std::string::npos);
  EXPECT_EQ(
      Read("[prod]\nrepository {R}\n"),
      In(2, "this line is neither a [section] nor a setting: key = value is expected, or a comment after #"));
  EXPECT_EQ(Read("repository={R}\n"),
            In(1, "repository is set before any section: a line like [prod] has to come first"));
  EXPECT_EQ(Read("[prod\n"), In(1, "\"]\" is missing: a section begins with a line like [prod]"));
  EXPECT_EQ(Read("[prod] repository={R}\n"),
            In(1, "a section begins with a line like [prod], and nothing after it but a comment"));
  EXPECT_EQ(Read("[prod]\nrepository=\"{R}\" x\n"),
            In(2, "a value that begins with a quote ends with one, and nothing follows it but a comment"));
  EXPECT_EQ(Read("[prod]\nrepository = # to do\n"),
            In(2, "repository has no value: give it one, or take the line out"));
  for (const char* value : {"20", "-1", "x", "3.5"}) {
    EXPECT_EQ(Read("[prod]\nrepository={R}\ncompression=" + std::string(value)),
              In(3, "compression = " + std::string(value) +
                        ": a number from 0 (none) to 19 (smallest, slowest) is expected"));
  }
  for (const char* value : {"7", "d", "1w", "-1d", "1.5h", "99999999999999999999d", "36601d"}) {
    EXPECT_EQ(
        Read("[prod]\nrepository={R}\ngrace=" + std::string(value)),
        In(3,
           "grace = " + std::string(value) +
               ": a whole number with its unit is expected, s, m, h or d as in 24h, of at most 100 years"));
  }
  EXPECT_EQ(Read("[prod]\nrepository={R}\ngrace=36600d\ncatalog_schema=" + std::string(50, 's') + "\n"), "");
  EXPECT_NE(Read("[prod]\nrepository={R}\ncatalog_schema=" + std::string(51, 's') + "\n"), "");
  EXPECT_TRUE(Read("[prod]\n= x\n").starts_with(In(2, "this line is neither")));
  EXPECT_TRUE(Read("[ ]\n").starts_with(In(1, "a section begins")));
  EXPECT_NE(Read(std::string(1U << 20, '#')).find("has no section [prod]"), std::string::npos);
  EXPECT_NE(Read(std::string((1U << 20) + 1, '#')).find("is larger than 1 MiB"), std::string::npos);
  EXPECT_EQ(Read("[prod]\nrepository={R}\nin_place=1\n"), In(3, "in_place = 1: yes or no is expected"));
  EXPECT_EQ(Read("[prod]\nrepository={R}\nuser=me\n"),
            In(3, "user and password go together: set both, or neither"));
  EXPECT_EQ(
      Read("[prod]\nrepository={R}\ncatalog_schema=pg_x\n"),
      In(3,
         "catalog_schema = pg_x: a name of at most 50 characters that does not begin with pg_ is expected"));
  EXPECT_EQ(Read("[prod]\nrepository={R}\nuser=a:b\npassword=p\n"),
            In(3, "user = a:b: a name without a colon or double quote is expected"));
  const std::string quoted = Read("[prod]\nrepository={R}\nuser=u\npassword=a\"b\n");
  EXPECT_NE(quoted.find("a password without a double quote is expected"), std::string::npos) << quoted;
  EXPECT_EQ(quoted.find("a\"b"), std::string::npos) << "the password is told";
  EXPECT_EQ(Read("[prod]\nrepository={R}\nkey_file=key\n"),
            In(3, "key_file = key: the full path of a file is expected"));
  EXPECT_EQ(Read(std::string("[\0p\0r\0o\0d\0]\0", 12)),
            File() + " is no plain text: save it as UTF-8, without zero bytes");
  const Status missing = ReadServerConfigFrom(directory_.File("gone.ini"), "prod", config_);
  EXPECT_TRUE(missing.Message().starts_with(directory_.File("gone.ini") + " cannot be read: "))
      << missing.Message();
}

TEST_F(ConfigTest, ALoginNeedsUserAndPassword) {
  ASSERT_EQ(Read("[prod]\nrepository={R}\n"), "");
  EXPECT_TRUE(CheckLogin("prod:any:body", config_));
  ASSERT_EQ(Read("[prod]\nrepository={R}\nuser=bob\npassword=a:b c\n"), "");
  for (const char* good : {"prod:bob:a:b c", "prod:5000:bob:a:b c"}) {
    EXPECT_TRUE(CheckLogin(good, config_)) << good;
  }
  for (const char* bad :
       {"prod", "prod:", "prod:bob", "prod:bob:", "prod:bob:a", "prod:bob:a:b", "prod:bob:a:b c ",
        "prod:Bob:a:b c", "prod:1:2:bob:a:b c", "prod:5000", "bob:a:b c"}) {
    const Status refused = CheckLogin(bad, config_);
    EXPECT_FALSE(refused) << bad;
    EXPECT_EQ(refused.Message().find("a:b c"), std::string::npos) << "the password is told";
  }
}

// ---- A bucket
// ----------------------------------------------------------------------------------------------

TEST_F(ConfigTest, ABucketNeedsItsServerItsKeysAndACatalog) {
  const std::string start = "[prod]\nrepository = s3://backups/one/two/\ncatalog = {R}/prod.db\n";
  const std::string keys = "access_key = a:b\nsecret_key = s\n";
  const std::string endpoint = "endpoint = https://host:9000/\n";
  EXPECT_EQ(Read(start + keys + endpoint), "");
  EXPECT_EQ(config_.bucket.name, "backups");
  EXPECT_EQ(config_.bucket.prefix, "one/two/");
  EXPECT_EQ(config_.bucket.endpoint, "https://host:9000");
  EXPECT_EQ(config_.bucket.accessKey, "a:b");
  EXPECT_TRUE(config_.bucket.pathStyle);
  EXPECT_EQ(Read("[prod]\nrepository = s3://backups\ncatalog = {R}/c\nregion = here\npath_style = no\n" +
                 keys + "endpoint = http://localhost:80\n"),
            "");
  EXPECT_EQ(config_.bucket.prefix, "");
  EXPECT_EQ(config_.bucket.region, "here");
  EXPECT_FALSE(config_.bucket.pathStyle);

  const auto lacks = [this](const std::string& text, const std::string& words) {
    const std::string said = Read(text);
    EXPECT_NE(said.find(words), std::string::npos) << text << said;
    EXPECT_EQ(said.find("hidden"), std::string::npos) << "a secret is told: " << said;
  };
  lacks(start + keys, "endpoint = https://host is expected");
  lacks(start + endpoint, "set access_key and secret_key, or credentials_file");
  lacks(start + endpoint + "secret_key = hidden\n", "access_key and secret_key go together");
  lacks(start + endpoint + keys + "credentials_file = {R}/c\n", "take one of the two out");
  lacks("[prod]\nrepository = s3://backups/one\n" + keys + endpoint, "catalog = the full path of a file");
  lacks("[prod]\nrepository = {R}/a\n" + endpoint, "are for a repository in a bucket");
  lacks(start + keys + "endpoint = http://objects.example.com\n", "allow_http = yes");
  lacks(start + keys + "endpoint = http://127.0.0.1.example.com\n", "allow_http = yes");
  EXPECT_EQ(Read(start + keys + "endpoint = http://objects.example.com\nallow_http = yes\n"), "");
  for (const std::string address : {"127.0.0.1:80", "[::1]"}) {
    lacks(start + keys + "path_style = no\nendpoint = https://" + address + "\n", "has no name");
  }
  for (const std::string wrong : {"host:9000", "ftp://host", "https://", "https://user:hidden@host",
                                  "https://host/path", "https://_host"}) {
    lacks(start + keys + "endpoint = " + wrong + "\n", "the address of a server is expected");
  }
  for (const std::string wrong :
       {"s3://", "s3://ab", "s3://Capitals", "s3://bucket/a//b", "s3://bucket/../a", "s3://bucket/a b"}) {
    lacks("[prod]\nrepository = " + wrong + "\n", "s3://bucket/prefix is expected");
  }
  const std::string longest(63, 'b');
  for (const std::string& wrong :
       std::vector<std::string>{"s3://a..b", "s3://.ab", "s3://ab.", "s3://b" + longest, "s3://bucket/./a",
                                "s3://bucket/a//", "s3://bucket/" + std::string(501, 'p')}) {
    lacks("[prod]\nrepository = " + wrong + "\n", "s3://bucket/prefix is expected");
  }
  for (const std::string& right :
       std::vector<std::string>{"s3://abc", "s3://" + longest, "s3://bucket/" + std::string(500, 'p')}) {
    EXPECT_EQ(Read("[prod]\nrepository = " + right + "\ncatalog = {R}/c\n" + keys + endpoint), "") << right;
  }
}

TEST_F(ConfigTest, CredentialsComeFromAFileOfTheirOwn) {
  const std::string file = directory_.File("credentials");
  const std::string text =
      "[prod]\nrepository = s3://backups/p\ncatalog = {R}/prod.db\nendpoint = https://host\n"
      "credentials_file = " +
      file + "\n";
  EXPECT_NE(Read(text).find("credentials cannot be read"), std::string::npos);
  support::WriteForOwner(
      file,
      "[other]\naccess_key = other\nsecret_key = other\n[prod]\naccess_key = mine\nsecret_key = \"s #1\"\n");
  EXPECT_EQ(Read(text), "");
  EXPECT_EQ(config_.bucket.accessKey, "mine");
  EXPECT_EQ(config_.bucket.secretKey, "s #1");
  support::WriteForOwner(file, "[other]\naccess_key = other\nsecret_key = other\n");
  EXPECT_NE(Read(text).find("has no access_key and secret_key in section [prod] or [DEFAULT]"),
            std::string::npos);
  for (const std::string half :
       {"access_key=a", "secret_key=s", "access_key=a\nsecret_key=", "access_key=\nsecret_key=s"}) {
    support::WriteForOwner(file, "[prod]\n" + half + "\n");
    EXPECT_NE(Read(text).find("has no access_key and secret_key"), std::string::npos) << half;
  }
  support::WriteForOwner(file, "[DEFAULT]\naccess_key = all\nsecret_key = s\n");
  EXPECT_EQ(Read(text), "");
  EXPECT_EQ(config_.bucket.accessKey, "all");
}

}  // namespace
}  // namespace store
