#include "EmulatorFixture.h"

#include "TestSupport/TempDir.h"

#include <atomic>

namespace Drovo::Emulator::Testing {
namespace {

struct Shared {
  DrovoTest::TempDir folder;
  std::unique_ptr<Emulator> emulator;
  Shared() {
    Options options;
    options.certificateDirectory = folder.Path("tls");
    options.serviceAccountKeyFile = folder.Path("service-account.json");
    options.seedFile = DROVO_EMULATOR_SEED;
    options.maxPageRows = 1000;
    options.serverThreads = 16;
    emulator = std::make_unique<Emulator>(options);
    emulator->Start();
  }
};

}  // namespace

Emulator& SharedEmulator() {
  static Shared shared;
  return *shared.emulator;
}

void EmulatorTest::SetUp() {
  Service().ClearFaults();
  Service().SetRunningPolls(0);
  m_client = std::make_unique<Client>(Service());
  m_client->SetToken(Service().IssueAccessToken());
}

void EmulatorTest::TearDown() {
  Service().ClearFaults();
  Service().SetRunningPolls(0);
}

Answer EmulatorTest::Query(const std::string& sql, const std::string& extra, const std::string& project) {
  std::string body = "{\"query\":" + Quote(sql) + (extra.empty() ? "" : "," + extra) + "}";
  return m_client->Post(Rest("projects/" + project + "/queries?prettyPrint=false"), body);
}

std::string EmulatorTest::Unique(const std::string& stem) {
  static std::atomic<int> counter{0};
  return stem + "_" + std::to_string(++counter);
}

std::string Quote(const std::string& text) {
  std::string out = "\"";
  for (char c : text) {
    if (c == '"' || c == '\\') out.push_back('\\');
    if (c == '\n') {
      out += "\\n";
      continue;
    }
    out.push_back(c);
  }
  return out + "\"";
}

}  // namespace Drovo::Emulator::Testing
