/*
 * Covers how the mail side reads its port, reports a failed sending and builds a draft file. No
 * case gets as far as a mail server: the sending tests stop at settings that are still missing.
 */
#include <gtest/gtest.h>

#include "feedback/mail.h"
#include "feedback_support.h"

namespace kasanemi::feedback {
namespace {

using testing::TempFolder;
using testing::write_file;

// Digits of other scripts count, so "５８７" gives 587. A sign, an inner space or any letter makes
// the whole text invalid and gives 25.
TEST(FeedbackMail, PortTextIsReadAsAWholeNumberOrTwentyFive) {
  const std::pair<std::string, int> cases[] = {{"587", 587}, {" 465 ", 465}, {"５８７", 587}, {"２5", 25},
                                               {"", 25},     {"abc", 25},    {"58 7", 25},    {"-1", 25},
                                               {"+587", 25}, {"2525", 2525}, {"٥٨٧", 587}};
  for (const auto& [text, port] : cases) EXPECT_EQ(smtp_port(text), port) << text;
}

TEST(FeedbackMail, RoutesAndTheirOwnFailureTexts) {
  Config cfg = default_config("/x");
  EXPECT_EQ(send_mail(cfg, "s", "b", {}, "", "").message, "宛先が設定されていません（feedback.ini の mail_to）");
  cfg["mail_to"] = " a@x ";
  cfg["mail_method"] = "smtp";
  // Inside send_mail a failure becomes a Leg with a prefixed message, whereas the direct
  // send_outlook call below throws.
  const Leg leg = send_mail(cfg, "s", "b", {}, "", "");
  EXPECT_FALSE(leg.ok);
  EXPECT_EQ(leg.message, "メールを送れません: SMTP サーバが設定されていません（feedback.ini の smtp_server）");
  EXPECT_THROW(send_outlook("s", "a@x", "", "b", {}), Failure);
}

TEST(FeedbackMail, DraftFileLeavesOutAttachmentsThatCannotBeReadAgain) {
  TempFolder dir;
  // Only the first attachment exists on disk; the second is skipped and the draft is still built.
  write_file(dir / "01_a.png", "PNG");
  const std::string eml = eml_bytes("件名", "to@x", "cc@x", "from@x", "本文\n",
                                     {{dir / "01_a.png", "a.png", "image/png"}, {dir / "02_gone.png", "gone.png", "image/png"}});
  EXPECT_NE(eml.find("\r\nFrom: from@x\r\nTo: to@x\r\nCc: cc@x\r\nX-Unsent: 1\r\nMIME-Version: 1.0\r\n"), std::string::npos);
  EXPECT_NE(eml.find("filename=\"a.png\""), std::string::npos);
  EXPECT_EQ(eml.find("gone.png"), std::string::npos);
}

}  // namespace
}  // namespace kasanemi::feedback
