#include "EmulatorFixture.h"

namespace Drovo::Emulator::Testing {
namespace {

using StartupTest = EmulatorTest;

TEST_F(StartupTest, ServesProjectsOverVerifiedTls) {
  Answer answer = m_client->Get(Rest("projects?prettyPrint=false"));
  ASSERT_EQ(CURLE_OK, answer.code) << curl_easy_strerror(answer.code);
  EXPECT_EQ(200, answer.status);
  auto json = answer.Json();
  EXPECT_EQ("demo-project", At(json, "projects.1.id"));
  EXPECT_EQ("Demo Project", At(json, "projects.1.friendlyName"));
}

}  // namespace
}  // namespace Drovo::Emulator::Testing
