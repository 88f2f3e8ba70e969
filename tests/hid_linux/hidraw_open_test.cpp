// SPDX-License-Identifier: MIT
// OpenHidraw's hold on a unit and its refusals, on stand-in nodes: regular
// files in a scratch folder, which open, stat and flock as a hidraw node
// does. The two report-descriptor ioctls of the hidraw driver are answered
// by this program for the files a test makes into units (every other
// ioctl, and these two on any other file, go to the kernel), so the real
// open runs from its open() to the device it hands back without a kernel
// HID device or the VM. Another program's hold is a child process's flock.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <linux/hidraw.h>
#include <sys/file.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdarg>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "channel/linux/hidraw_device.h"
#include "ports/trace.h"
#include "sim/uhid/unit_report_descriptor.h"
#include "test_directory.h"

namespace {

// The opens here trace to the system's debug output, as a backend without
// a session does.
const tavix::Tracer trace;

// What the driver answers for one stand-in node.
struct DescriptorAnswer {
  std::vector<std::uint8_t> descriptor;
  int readError = 0;  // HIDIOCGRDESC fails with this errno
};

std::mutex answersMutex;
std::map<std::pair<dev_t, ino_t>, DescriptorAnswer> answers;

std::optional<DescriptorAnswer> AnswerFor(int fd) {
  struct stat node {};
  if (fstat(fd, &node) != 0) return std::nullopt;
  std::lock_guard lock(answersMutex);
  const auto found = answers.find({node.st_dev, node.st_ino});
  if (found == answers.end()) return std::nullopt;
  return found->second;
}

}  // namespace

// The hidraw driver's HIDIOCGRDESCSIZE and HIDIOCGRDESC for the stand-in
// nodes; the kernel's ioctl for everything else.
extern "C" int ioctl(int fd, unsigned long request, ...) noexcept {
  va_list args;
  va_start(args, request);
  void* arg = va_arg(args, void*);
  va_end(args);
  if (request == HIDIOCGRDESCSIZE || request == HIDIOCGRDESC) {
    if (const std::optional<DescriptorAnswer> answer = AnswerFor(fd)) {
      if (request == HIDIOCGRDESCSIZE) {
        *static_cast<int*>(arg) = static_cast<int>(answer->descriptor.size());
        return 0;
      }
      if (answer->readError != 0) {
        errno = answer->readError;
        return -1;
      }
      auto* raw = static_cast<hidraw_report_descriptor*>(arg);
      const std::size_t length = std::min<std::size_t>(raw->size, answer->descriptor.size());
      std::copy_n(answer->descriptor.begin(), length, raw->value);
      return 0;
    }
  }
  return static_cast<int>(syscall(SYS_ioctl, fd, request, arg));
}

namespace tavix {
namespace {

namespace fs = std::filesystem;

std::vector<std::uint8_t> UnitDescriptor(std::uint16_t input = 64, std::uint16_t output = 1024) {
  return UnitReportDescriptor(input, output, kUnitInputReportIds, kUnitOutputReportIds);
}

// True when a new open description of `path` cannot take an exclusive
// flock: something holds the unit.
bool Held(const fs::path& path) {
  const int fd = open(path.c_str(), O_RDWR | O_CLOEXEC);
  EXPECT_GE(fd, 0) << path;
  const bool taken = flock(fd, LOCK_EX | LOCK_NB) == 0;
  const int error = errno;
  close(fd);
  EXPECT_TRUE(taken || error == EWOULDBLOCK) << std::strerror(error);
  return !taken;
}

// Another program that holds the unit at `path` for as long as this object
// lives.
class OtherProgramsHold {
 public:
  explicit OtherProgramsHold(const fs::path& path) {
    int ready[2], release[2];
    EXPECT_EQ(pipe2(ready, O_CLOEXEC), 0);
    EXPECT_EQ(pipe2(release, O_CLOEXEC), 0);
    pid_ = fork();
    if (pid_ == 0) {
      close(ready[0]);
      close(release[1]);
      const int fd = open(path.c_str(), O_RDWR);
      const char taken = fd >= 0 && flock(fd, LOCK_EX) == 0 ? 'y' : 'n';
      if (write(ready[1], &taken, 1) != 1) _exit(1);
      char end;
      while (read(release[0], &end, 1) > 0) {
      }
      _exit(0);  // the lock goes with the process
    }
    close(ready[1]);
    close(release[0]);
    release_ = release[1];
    char taken = 'n';
    EXPECT_EQ(read(ready[0], &taken, 1), 1);
    close(ready[0]);
    EXPECT_EQ(taken, 'y') << "the other program could not lock " << path;
  }
  ~OtherProgramsHold() {
    close(release_);
    int status = 0;
    waitpid(pid_, &status, 0);
  }
  OtherProgramsHold(const OtherProgramsHold&) = delete;
  OtherProgramsHold& operator=(const OtherProgramsHold&) = delete;

 private:
  pid_t pid_ = -1;
  int release_ = -1;
};

class OpenHidrawNode : public ::testing::Test {
 protected:
  void SetUp() override { dir_ = testing::MakeTestDirectory("tavix-hidraw-open"); }
  void TearDown() override {
    std::lock_guard lock(answersMutex);
    answers.clear();
    std::error_code ignored;
    fs::remove_all(dir_, ignored);
  }

  // A stand-in node; with an answer, the driver answers its descriptor
  // ioctls so.
  fs::path Node(const std::string& name, std::optional<DescriptorAnswer> answer = DescriptorAnswer{UnitDescriptor()}) {
    const fs::path path = dir_ / name;
    std::ofstream(path).put('\0');
    if (answer) {
      struct stat node {};
      EXPECT_EQ(stat(path.c_str(), &node), 0);
      std::lock_guard lock(answersMutex);
      answers[{node.st_dev, node.st_ino}] = *answer;
    }
    return path;
  }

  fs::path dir_;
};

TEST_F(OpenHidrawNode, AUnitAnotherProgramHoldsIsInUseAndLeftToIt) {
  const fs::path unit = Node("hidraw-held");
  {
    OtherProgramsHold other(unit);
    const OpenResult refused = OpenHidraw(unit.string(), trace);
    EXPECT_EQ(refused.device, nullptr);
    EXPECT_TRUE(refused.inUse);
    EXPECT_EQ(refused.error, EBUSY);
    EXPECT_EQ(refused.reason, unit.string() + " is in use by another program");
  }
  // Once that program has let go, the same node opens.
  const OpenResult opened = OpenHidraw(unit.string(), trace);
  ASSERT_NE(opened.device, nullptr) << opened.reason;
  EXPECT_FALSE(opened.inUse);
  EXPECT_EQ(opened.device->Lengths().input, 64);
  EXPECT_EQ(opened.device->Lengths().output, 1024);
  EXPECT_TRUE(Held(unit));
}

// A scan opens the unit again while the report threads still hold the
// opening before: both openings are this process's, neither is refused as
// in use, and the unit stays held until the last of them has closed,
// whichever closes first.
TEST_F(OpenHidrawNode, OpeningsOfOneUnitShareTheHoldUntilBothAreClosed) {
  for (const bool firstClosesFirst : {true, false}) {
    SCOPED_TRACE(firstClosesFirst ? "the first opening closes first" : "the second opening closes first");
    const fs::path unit = Node(firstClosesFirst ? "hidraw-a" : "hidraw-b");
    OpenResult first = OpenHidraw(unit.string(), trace);
    ASSERT_NE(first.device, nullptr) << first.reason;
    EXPECT_TRUE(Held(unit));
    OpenResult second = OpenHidraw(unit.string(), trace);
    ASSERT_NE(second.device, nullptr) << second.reason;
    EXPECT_FALSE(second.inUse);

    (firstClosesFirst ? first : second).device.reset();
    EXPECT_TRUE(Held(unit));
    (firstClosesFirst ? second : first).device.reset();
    EXPECT_FALSE(Held(unit));
  }
}

// A node whose descriptor cannot be read, or is no HID descriptor the
// report lengths can be taken from, is refused with the cause, and left
// unlocked for whatever program can use it.
TEST_F(OpenHidrawNode, NodesWithoutAUsableDescriptorAreRefusedAndLetGo) {
  struct Case {
    const char* name;
    std::optional<DescriptorAnswer> answer;  // none: the kernel's ioctl (no hidraw node)
    int error;
    std::string reason;  // after the path
  };
  const Case cases[] = {
      {"no descriptor ioctls, no sysfs entry", std::nullopt, ENOTTY,
       "cannot read the report descriptor of PATH: " + std::string(std::strerror(ENOTTY))},
      {"the descriptor read fails", DescriptorAnswer{UnitDescriptor(), EIO}, EIO,
       "cannot read the report descriptor of PATH: " + std::string(std::strerror(EIO))},
      {"a report id of 0", DescriptorAnswer{{0x06, 0x00, 0xFF, 0x09, 0x01, 0xA1, 0x01, 0x85, 0x00, 0xC0}}, EINVAL,
       "unreadable report descriptor of PATH: report id out of range"},
      {"cut inside an item", DescriptorAnswer{{0x06, 0x00, 0xFF, 0x09, 0x01, 0xA1, 0x01, 0x96, 0x00}}, EINVAL,
       "unreadable report descriptor of PATH: truncated item"},
      {"output reports longer than the buffers", DescriptorAnswer{UnitDescriptor(64, 1025)}, EMSGSIZE,
       "the reports of PATH (input 64 bytes, output 1025 bytes) do not fit the 1024-byte report buffers"},
  };
  int n = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const fs::path node = Node("hidraw-refused" + std::to_string(n++), c.answer);
    std::string reason = c.reason;
    reason.replace(reason.find("PATH"), 4, node.string());

    const OpenResult refused = OpenHidraw(node.string(), trace);

    EXPECT_EQ(refused.device, nullptr);
    EXPECT_FALSE(refused.inUse);
    EXPECT_EQ(refused.error, c.error) << std::strerror(refused.error);
    EXPECT_EQ(refused.reason, reason);
    EXPECT_FALSE(Held(node));
  }
}

}  // namespace
}  // namespace tavix
