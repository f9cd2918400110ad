// The system's own recognition and PDF classes, where the system has none (Linux; Wine, whose
// runtime lacks them): every call answers the binding's failure, and nothing throws or crashes.
#include <gtest/gtest.h>

#include "platform/system_ocr.h"
#include "platform/system_pdf.h"

namespace kasanemi {
namespace {

TEST(SystemOcrAndPdf, WithoutTheSystemsClassesEveryCallAnswersWhyItCannot) {
  const std::string ocr = platform::system_ocr_unavailable();
  ASSERT_FALSE(ocr.empty());
  EXPECT_EQ(platform::system_ocr_unavailable(), ocr);  // kept, not tried again
  EXPECT_TRUE(platform::system_ocr_languages().empty());
  EXPECT_EQ(platform::system_ocr_max_dimension(), 0);
  const platform::SystemOcrReading reading = platform::system_ocr_read("page.bmp", "ja");
  EXPECT_EQ(reading.error, ocr);
  EXPECT_TRUE(reading.lines.empty());
  EXPECT_FALSE(reading.no_engine);

  const std::string pdf = platform::system_pdf_unavailable();
  ASSERT_FALSE(pdf.empty());
  const platform::SystemPdfOpening opening = platform::open_system_pdf("scan.pdf");
  EXPECT_EQ(opening.document, nullptr);
  EXPECT_EQ(opening.error, pdf);
  EXPECT_FALSE(opening.needs_password);
}

}  // namespace
}  // namespace kasanemi
