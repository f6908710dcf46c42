#include "report/system_error_text.h"

#include <gtest/gtest.h>

#include <cerrno>

namespace corvane {
namespace {

// Whatever the user's locale, the reasons a port or a file fails for read in
// Russian: the system's words where it has Russian, ours where it has not.
TEST(SystemErrorText, CommonReasonsAreRussian) {
  for (const int code : {ENOENT, EACCES, EPERM, EBUSY, EIO, ENXIO, ENODEV, EISDIR, ENOTDIR, EAGAIN,
                         EINVAL, EROFS, ENOSPC, EBADF}) {
    SCOPED_TRACE(code);
    EXPECT_TRUE(HasCyrillic(ErrnoText(code))) << ErrnoText(code);
    ASSERT_NE(RussianErrnoText(code), nullptr);
  }
  for (const uint32_t code : {2u, 3u, 5u, 31u, 32u, 121u, 1167u})
    EXPECT_TRUE(HasCyrillic(RussianWin32ErrorText(code)));
}

TEST(SystemErrorText, AnUnknownNumberIsNamed) {
  const std::string text = ErrnoText(9999);
  EXPECT_TRUE(HasCyrillic(text)) << text;
  EXPECT_NE(text.find("9999"), std::string::npos) << text;
  EXPECT_EQ(RussianWin32ErrorText(9999), nullptr);
  EXPECT_FALSE(HasCyrillic("No such file or directory"));
}

}  // namespace
}  // namespace corvane
