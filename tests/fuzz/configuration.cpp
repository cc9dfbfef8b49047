// Configurations that people write: that of the server, and the profiles of the library.
#include <algorithm>
#include <array>

#include "common/cm_common.h"
#include "fuzz/fuzz.h"
#include "fuzz/stories.h"
#include "fuzz/workplace.h"
#include "platform/platform.h"
#include "store/bucket_config.h"
#include "store/ini_file.h"
#include "store/server_config.h"

namespace fuzz {
namespace {

using store::IniFile;
using store::ServerConfig;
using store::Status;

constexpr const char* kFile = "korvo.ini";

void CheckSettings(const IniFile& file) {
  constexpr std::size_t kLongestValue = 32 * 1024;
  for (const std::string& section : file.Sections()) {
    Require(file.Has(section), "a section that is listed is there", section);
    for (const std::string& key : file.Keys(section)) {
      std::optional<std::string> value;
      const Status found = file.Find(section, key, value);
      Require(!found || (value && value->size() <= kLongestValue), "a key that is listed has a value", key);
      Require(found || found.Message().starts_with(std::string(kFile) + ", line "),
              "a mistake says where it is", found.Message());
      Require(file.Where(section, key).starts_with(kFile), "a setting says where it is", key);
    }
  }
}

void CheckConfig(const ServerConfig& config) {
  constexpr std::int64_t kMost = std::int64_t{100} * 366 * 86400;
  Require(config.compression >= 0 && config.compression <= 19 && config.grace >= 0 && config.grace <= kMost &&
              config.freshAfter >= 0 && config.freshAfter <= kMost,
          "numbers are within their bounds");
  const bool bucket = !config.bucket.name.empty();
  Require(!config.repository.empty() && bucket == store::NamesABucket(config.repository),
          "the repository is named", config.repository);
  Require(
      !bucket || ((!config.catalog.empty() || !config.database.empty()) && !config.bucket.accessKey.empty() &&
                  !config.bucket.secretKey.empty() && !config.bucket.endpoint.empty()),
      "a bucket can be used");
  Require(config.user.empty() == config.password.empty() && config.user.find(':') == std::string::npos,
          "a login can be given", config.user);
  if (!config.user.empty()) {
    const std::string login = "prod:" + config.user + ":" + config.password;
    Require(static_cast<bool>(store::CheckLogin(login, config)), "who has user and password is let in",
            login);
  }
  Require(config.user.empty() || !store::CheckLogin("prod", config), "who has none is not");
}

void RunKorvoIni(std::string_view text) {
  Workplace::Write(kFile, text);
  IniFile file;
  const Status read = IniFile::Read(kFile, file);
  Require(read || read.Message().starts_with(kFile), "a mistake says where it is", read.Message());
  if (!read) {
    return;
  }
  CheckSettings(file);
  std::vector<std::string> sections = file.Sections();
  sections.resize(std::min<std::size_t>(sections.size(), 2));
  sections.emplace_back("prod");
  for (const std::string& section : sections) {
    ServerConfig config;
    if (store::ReadServerConfigFrom(kFile, section, config)) {
      CheckConfig(config);
    }
  }
}

void SeedKorvoIni(Corpus& corpus) {
  corpus.Add(
      "\xEF\xBB\xBF# first\r\n[DEFAULT]\nbase=/r\n[ Prod ] ; the server\r\n  Repository =\t%(base)/a #1;x  # "
      "where\r\n"
      "compression=0\r\n; in_place = maybe\r\nfresh_after = 0\ngrace = 90m\nin_place = yes\n");
  corpus.Add(
      "[prod]\nrepository = \"/r/a #1\"\nuser = me\npassword = \"a;b\"\nsecret_file=/s\nkey_file=/k\n");
  corpus.Add(
      "[prod]\nrepository = s3://bucket/a/b\ncatalog = /c\nendpoint = https://host:9000\naccess_key = a\n"
      "secret_key = b\npath_style = no\nregion = r\nallow_http = no\n");
  corpus.Add("[prod]\na=%(b)%(b)\nb=%(c)%(c)\nc=%(d)x\nd=%(a)\nrepository=%(a)\n");
  corpus.Add(SourceFile("packaging/examples/korvo.ini"));
}

// ---- Profiles: what is not found leaves the buffers as they were ----

struct LookUp {
  int found = 0;
  std::string value;
  std::string message;
};

// With bytes around the buffers that nobody may touch: each buffer is a block of memory of its own.
LookUp Single(const std::string& section, const std::string& key, std::int32_t size) {
  constexpr char kBefore = '\x7f';
  std::vector<char> value(static_cast<std::size_t>(size), kBefore);
  std::vector<char> message(64, kBefore);
  message[0] = '\0';
  LookUp result;
  result.found = i_GetPrivateProfileString(kFile, section.c_str(), key.c_str(), value.data(), size,
                                           message.data(), static_cast<std::int32_t>(message.size()));
  const auto end = std::find(message.begin(), message.end(), '\0');
  Require(end != message.end(), "a message ends within its buffer");
  result.message.assign(message.begin(), end);
  if (result.found == 0) {
    // An empty value is none, but is given.
    const bool isEmpty = result.message.ends_with("KEY VALUE NOT FOUND.") && size > 0 && value[0] == '\0';
    Require(std::all_of(value.begin() + (isEmpty ? 1 : 0), value.end(), [](char c) { return c == kBefore; }),
            "what is not found leaves its buffer as it was");
    Require(!result.message.empty(), "what is not found says why");
    return result;
  }
  Require(size > 0 && result.message.empty(), "what is found has no message", result.message);
  const auto valueEnd = std::find(value.begin(), value.end(), '\0');
  Require(valueEnd != value.end() && valueEnd != value.begin(), "a value is none that is empty, and ends");
  result.value.assign(value.begin(), valueEnd);
  return result;
}

void CheckList(const std::string& section, const std::string& key) {
  LLNode head;
  LLNode* list = InitLL(&head);
  std::array<char, 64> message{};
  const int found =
      i_GetPrivateProfileList(kFile, section.c_str(), key.c_str(), list, message.data(), message.size());
  Require((found != 0) == (message[0] == '\0'), "what is not found says why");
  Require(found == 0 || IsElmLL(FirstElmLL(list)) != 0, "what is found is in the list");
  for (void* element = FirstElmLL(list); IsElmLL(element) != 0; element = NextElmLL(element)) {
    Require(std::string_view(static_cast<const char*>(element)).size() < 1024, "a value is within its limit");
  }
  EmptyLL(list);
}

std::string WithoutZeros(std::string_view text) {
  std::string result(text);
  std::erase(result, '\0');
  return result;
}

void RunProfile(std::string_view bytes) {
  Input input(bytes);
  const std::string section = WithoutZeros(input.Piece('\n'));
  const std::string key = WithoutZeros(input.Piece('\n'));
  const std::string text(input.Rest());
  Workplace::Write(kFile, text);
  const LookUp whole = Single(section, key, 1024);
  const LookUp cut = Single(section, key, 8);
  static_cast<void>(Single(section, key, 0));
  Require(whole.found == 0 || text.find("%(") != std::string::npos ||
              (cut.found != 0 && whole.value.starts_with(cut.value)),
          "a smaller buffer gets the beginning", whole.value);
  for (const char* marks : {"", "#", "##"}) {
    CheckList(section, key + marks);
  }
}

void SeedProfile(Corpus& corpus) {
  std::string profile;
  bool inLookUps = false;
  for (const std::string& line : LinesOf(SourceFile("tests/unit/data/profiles.txt"))) {
    const bool isLookUp = line.starts_with("S|") || line.starts_with("L|");
    if (!isLookUp && inLookUps) {
      profile.clear();
    }
    inLookUps = isLookUp;
    if (!isLookUp) {
      profile += line + "\n";
      continue;
    }
    Input fields(std::string_view(line).substr(2));
    const std::string section(fields.Piece('|'));
    corpus.Add(section + "\n" + std::string(fields.Piece('|')) + "\n" + profile);
  }
}

}  // namespace

const Target kKorvoIni = {"korvo_ini",
                          RunKorvoIni,
                          SeedKorvoIni,
                          {"[prod]\n",
                           "[DEFAULT]\n",
                           "repository=",
                           "catalog=",
                           "catalog=postgresql://user:password@host:5432/base?sslmode=",
                           "catalog_schema=",
                           "compression=",
                           "fresh_after=",
                           "grace=",
                           "in_place=yes\n",
                           "user=",
                           "password=",
                           "secret_file=/",
                           "key_file=/",
                           "endpoint=https://",
                           "region=",
                           "path_style=no\n",
                           "access_key=",
                           "secret_key=",
                           "credentials_file=/",
                           "ca_file=/",
                           "allow_http=yes\n",
                           "s3://bucket/",
                           "%(",
                           ")"}};
const Target kProfile = {
    "profile", RunProfile, SeedProfile, {"%(", ")", "[DEFAULT]\n", "[a]\n", "\n", "x=", "_1=", "#"}};

}  // namespace fuzz
