#include "RtlFifo.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <string>

#include "RtlFiles.h"
#include "RtlString.h"

using namespace Quonix;

namespace {

// What a writer does that opens the name for each record, as a driver manager's trace does.
bool WriteRecord(const String& APath, const std::string& ABytes) {
  const int fd = ::open(Utf8Encode(APath).c_str(), O_WRONLY | O_APPEND | O_CREAT, 0600);
  if (fd < 0) return false;
  const bool written = ::write(fd, ABytes.data(), ABytes.size()) == static_cast<ssize_t>(ABytes.size());
  ::close(fd);
  return written;
}

std::string ReadAll(TFifoReader& AFifo) {
  std::string result;
  char buffer[64];
  for (ssize_t n; (n = AFifo.Read(buffer, sizeof(buffer))) > 0;) result.append(buffer, n);
  EXPECT_EQ(errno, EAGAIN);  // nothing more waits, and no end of file while the reader's writer is open
  return result;
}

TEST(FifoReader, ReadsWritersOneAfterAnotherInAPrivateFolderThatCloseRemoves) {
  TFifoReader fifo;
  ASSERT_TRUE(fifo.Open(u"qxpipe")) << errno;
  const String path = fifo.GetPath();
  const String folder = ExcludeTrailingPathDelimiter(ExtractFilePath(path));
  struct stat st{};
  ASSERT_EQ(::stat(Utf8Encode(path).c_str(), &st), 0);
  EXPECT_TRUE(S_ISFIFO(st.st_mode));
  EXPECT_EQ(st.st_mode & 0777, 0600u);
  ASSERT_EQ(::stat(Utf8Encode(folder).c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0700u);

  // Nothing waiting: no bytes, no end of file, no wait.
  EXPECT_EQ(fifo.BytesAvailable(), 0);
  EXPECT_FALSE(fifo.WaitForData(0));
  EXPECT_EQ(ReadAll(fifo), "");
  // Each writer opens and closes: the reader sees their bytes and no end between them.
  for (const char* record : {"first record\n", "second\n"}) {
    ASSERT_TRUE(WriteRecord(path, record));
    EXPECT_TRUE(fifo.WaitForData(0));
    EXPECT_EQ(fifo.BytesAvailable(), static_cast<int>(std::strlen(record)));
    EXPECT_EQ(ReadAll(fifo), record);
  }
  // A writer that still has it open when the owner ends: the end of file comes once it closed.
  const int lastWriter = ::open(Utf8Encode(path).c_str(), O_WRONLY);
  ASSERT_GE(lastWriter, 0);
  // Once unlinked, a writer no longer reaches the FIFO (nor waits for a reader).
  fifo.Unlink();
  ASSERT_TRUE(WriteRecord(path, "late\n"));
  EXPECT_EQ(fifo.BytesAvailable(), 0);
  fifo.CloseWriter();
  EXPECT_FALSE(fifo.WaitForData(0));
  ASSERT_EQ(::write(lastWriter, "last\n", 5), 5);
  ::close(lastWriter);
  char buffer[16];
  EXPECT_EQ(fifo.Read(buffer, sizeof(buffer)), 5);
  EXPECT_TRUE(fifo.WaitForData(0));
  EXPECT_EQ(fifo.Read(buffer, sizeof(buffer)), 0);  // the end of file: no writer left
  fifo.Close();
  EXPECT_FALSE(fifo.IsOpen());
  EXPECT_TRUE(fifo.GetPath().empty());
  EXPECT_FALSE(DirectoryExists(folder));
}

TEST(FifoReader, AFolderThatCannotBeMadeFailsWithTheReasonAndLeavesNothingOpen) {
  const char* tmp = ::getenv("TMPDIR");
  const std::string saved = tmp ? tmp : "";
  ::setenv("TMPDIR", "/nonexistent/qx-fifo", 1);
  TFifoReader fifo;
  errno = 0;
  const bool opened = fifo.Open(u"qxpipe");
  const int error = errno;
  if (tmp)
    ::setenv("TMPDIR", saved.c_str(), 1);
  else
    ::unsetenv("TMPDIR");
  EXPECT_FALSE(opened);
  EXPECT_EQ(error, ENOENT);
  EXPECT_FALSE(fifo.IsOpen());
  EXPECT_TRUE(fifo.GetPath().empty());
}

}  // namespace
