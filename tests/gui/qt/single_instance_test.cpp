// SPDX-License-Identifier: MIT
// The single-instance lock and the second copy's search for a window
// captioned "dur2" (on a private Xvfb server when one can be started).
#include "gui/qt/single_instance.h"

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>
#include <xcb/xcb.h>

#include <cstdlib>
#include <filesystem>
#include <string>

namespace tavix {
namespace {

class ScratchRuntimeDir {
 public:
  ScratchRuntimeDir() {
    char pattern[] = "/tmp/tavix-runtime-XXXXXX";
    dir_ = mkdtemp(pattern);
    setenv("XDG_RUNTIME_DIR", dir_.c_str(), 1);
  }
  ~ScratchRuntimeDir() {
    unsetenv("XDG_RUNTIME_DIR");
    std::filesystem::remove_all(dir_);
  }
  const std::string& path() const { return dir_; }

 private:
  std::string dir_;
};

TEST(InstanceLockTest, LockFileLivesInTheUsersRuntimeDirectory) {
  {
    ScratchRuntimeDir runtime;
    EXPECT_EQ(InstanceLockPath("VELMORA_UI_RUNNING"), std::filesystem::path(runtime.path()) / "VELMORA_UI_RUNNING");
  }
  for (const char* unset : {static_cast<const char*>(nullptr), ""}) {
    if (unset) setenv("XDG_RUNTIME_DIR", unset, 1); else unsetenv("XDG_RUNTIME_DIR");
    EXPECT_EQ(InstanceLockPath("VELMORA_UI_RUNNING"),
              std::filesystem::path("/tmp/VELMORA_UI_RUNNING-" + std::to_string(getuid())));
  }
  unsetenv("XDG_RUNTIME_DIR");
}

TEST(InstanceLockTest, AnotherProcessHoldsItUntilItEnds) {
  ScratchRuntimeDir runtime;
  int ready[2], quit[2];
  ASSERT_EQ(pipe(ready), 0);
  ASSERT_EQ(pipe(quit), 0);
  const pid_t first = fork();
  ASSERT_GE(first, 0);
  if (first == 0) {
    // The first copy: takes the lock and keeps it until told to end.
    InstanceLock lock = InstanceLock::Take(kInstanceLockName);
    const char state = lock.Result() == InstanceLock::State::Held ? 'H' : 'x';
    (void)!write(ready[1], &state, 1);
    char c;
    (void)!read(quit[0], &c, 1);
    _exit(0);
  }
  char state = 0;
  ASSERT_EQ(read(ready[0], &state, 1), 1);
  EXPECT_EQ(state, 'H');
  EXPECT_EQ(InstanceLock::Take(kInstanceLockName).Result(), InstanceLock::State::HeldElsewhere);

  // The first copy ends without letting go: the kernel drops its lock.
  kill(first, SIGKILL);
  waitpid(first, nullptr, 0);
  InstanceLock again = InstanceLock::Take(kInstanceLockName);
  EXPECT_EQ(again.Result(), InstanceLock::State::Held);
  // Within one process, a second attempt is refused as well.
  EXPECT_EQ(InstanceLock::Take(kInstanceLockName).Result(), InstanceLock::State::HeldElsewhere);
  for (int fd : {ready[0], ready[1], quit[0], quit[1]}) close(fd);
}

TEST(InstanceLockTest, UnusableLockDirectoryCountsAsFirstCopy) {
  setenv("XDG_RUNTIME_DIR", "/nonexistent/tavix", 1);
  EXPECT_EQ(InstanceLock::Take(kInstanceLockName).Result(), InstanceLock::State::Unavailable);
  unsetenv("XDG_RUNTIME_DIR");
}

// A private X server for the window search.
class XServer {
 public:
  XServer() {
    if (access("/usr/bin/Xvfb", X_OK) != 0) return;
    int fds[2];
    if (pipe(fds) != 0) return;
    pid_ = fork();
    if (pid_ == 0) {
      close(fds[0]);
      const std::string fd = std::to_string(fds[1]);
      execl("/usr/bin/Xvfb", "Xvfb", "-displayfd", fd.c_str(), "-nolisten", "tcp", "-screen", "0", "640x480x24",
            static_cast<char*>(nullptr));
      _exit(127);
    }
    close(fds[1]);
    // The server writes its number, then a line feed, once it is ready; the
    // pipe stays open until both arrived.
    std::string number;
    char c;
    while (read(fds[0], &c, 1) == 1 && c != '\n') number += c;
    close(fds[0]);
    if (!number.empty()) display_ = ":" + number;
  }
  ~XServer() {
    if (pid_ > 0) {
      kill(pid_, SIGTERM);
      waitpid(pid_, nullptr, 0);
    }
  }
  const std::string& display() const { return display_; }

 private:
  pid_t pid_ = -1;
  std::string display_;
};

xcb_window_t MakeWindow(xcb_connection_t* c, const std::string& caption, bool mapped) {
  const xcb_screen_t* screen = xcb_setup_roots_iterator(xcb_get_setup(c)).data;
  const xcb_window_t window = xcb_generate_id(c);
  xcb_create_window(c, XCB_COPY_FROM_PARENT, window, screen->root, 10, 10, 100, 80, 0, XCB_WINDOW_CLASS_INPUT_OUTPUT,
                    screen->root_visual, 0, nullptr);
  xcb_change_property(c, XCB_PROP_MODE_REPLACE, window, XCB_ATOM_WM_NAME, XCB_ATOM_STRING, 8, caption.size(),
                      caption.data());
  if (mapped) xcb_map_window(c, window);
  free(xcb_get_input_focus_reply(c, xcb_get_input_focus(c), nullptr));
  return window;
}

TEST(WindowSearchTest, RestoresAndFocusesAWindowCaptionedDur2) {
  XServer server;
  if (server.display().empty()) GTEST_SKIP() << "Xvfb is not available";
  setenv("DISPLAY", server.display().c_str(), 1);
  xcb_connection_t* c = xcb_connect(server.display().c_str(), nullptr);
  ASSERT_FALSE(xcb_connection_has_error(c)) << "display " << server.display();

  MakeWindow(c, "dur2 and more", true);
  EXPECT_FALSE(RestoreWindowCaptioned("dur2"));

  // A hidden window whose caption differs only in case is the one found.
  const xcb_window_t target = MakeWindow(c, "DuR2", false);
  EXPECT_TRUE(RestoreWindowCaptioned("dur2"));
  auto* attributes = xcb_get_window_attributes_reply(c, xcb_get_window_attributes(c, target), nullptr);
  ASSERT_NE(attributes, nullptr);
  EXPECT_EQ(attributes->map_state, XCB_MAP_STATE_VIEWABLE);
  free(attributes);
  auto* focus = xcb_get_input_focus_reply(c, xcb_get_input_focus(c), nullptr);
  ASSERT_NE(focus, nullptr);
  EXPECT_EQ(focus->focus, target);
  free(focus);

  xcb_disconnect(c);
  unsetenv("DISPLAY");
}

TEST(WindowSearchTest, NoDisplayMeansNoSearch) {
  unsetenv("DISPLAY");
  EXPECT_FALSE(RestoreWindowCaptioned("dur2"));
}

}  // namespace
}  // namespace tavix
