// SPDX-License-Identifier: MIT
#include "gui/qt/single_instance.h"

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>
#include <xcb/xcb.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <optional>
#include <utility>
#include <vector>

namespace tavix {

std::filesystem::path InstanceLockPath(std::string_view name) {
  const char* runtimeDir = std::getenv("XDG_RUNTIME_DIR");
  if (runtimeDir && *runtimeDir) return std::filesystem::path(runtimeDir) / std::string(name);
  // /tmp is shared by every user: one lock per user, so one user's copy does
  // not stop another's.
  return std::filesystem::path("/tmp") / (std::string(name) + "-" + std::to_string(getuid()));
}

InstanceLock InstanceLock::Take(std::string_view name) {
  const std::filesystem::path path = InstanceLockPath(name);
  // O_NOFOLLOW: in /tmp a planted symbolic link must not choose our file.
  const int fd = open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600);
  if (fd < 0) return InstanceLock(-1, State::Unavailable);
  if (flock(fd, LOCK_EX | LOCK_NB) == 0) return InstanceLock(fd, State::Held);
  const int error = errno;
  close(fd);
  return InstanceLock(-1, error == EWOULDBLOCK ? State::HeldElsewhere : State::Unavailable);
}

InstanceLock::InstanceLock(InstanceLock&& other) noexcept
    : fd_(std::exchange(other.fd_, -1)), state_(other.state_) {}

InstanceLock& InstanceLock::operator=(InstanceLock&& other) noexcept {
  if (this != &other) {
    Release();
    fd_ = std::exchange(other.fd_, -1);
    state_ = other.state_;
  }
  return *this;
}

InstanceLock::~InstanceLock() { Release(); }

void InstanceLock::Release() {
  if (fd_ >= 0) close(fd_);  // closing the last descriptor drops the flock
  fd_ = -1;
}

namespace {

struct XcbDisconnect {
  void operator()(xcb_connection_t* c) const { xcb_disconnect(c); }
};
using Connection = std::unique_ptr<xcb_connection_t, XcbDisconnect>;

template <typename Reply>
using ReplyPtr = std::unique_ptr<Reply, decltype(&std::free)>;

template <typename Reply>
ReplyPtr<Reply> Own(Reply* reply) {
  return ReplyPtr<Reply>(reply, &std::free);
}

xcb_atom_t Atom(xcb_connection_t* c, const char* name) {
  auto reply = Own(xcb_intern_atom_reply(c, xcb_intern_atom(c, 0, std::strlen(name), name), nullptr));
  return reply ? reply->atom : static_cast<xcb_atom_t>(XCB_ATOM_NONE);
}

std::optional<std::string> TextProperty(xcb_connection_t* c, xcb_window_t window, xcb_atom_t property,
                                        xcb_atom_t type) {
  if (property == XCB_ATOM_NONE) return std::nullopt;
  auto reply = Own(xcb_get_property_reply(c, xcb_get_property(c, 0, window, property, type, 0, 1024), nullptr));
  if (!reply || reply->type == XCB_ATOM_NONE || reply->format != 8) return std::nullopt;
  const char* data = static_cast<const char*>(xcb_get_property_value(reply.get()));
  return std::string(data, xcb_get_property_value_length(reply.get()));
}

std::vector<xcb_window_t> WindowList(xcb_connection_t* c, xcb_window_t root, xcb_atom_t clientList) {
  std::vector<xcb_window_t> windows;
  // Windows a window manager manages (a reparenting manager puts them below
  // its frames, so they are not children of the root).
  if (clientList != XCB_ATOM_NONE) {
    auto reply = Own(xcb_get_property_reply(
        c, xcb_get_property(c, 0, root, clientList, XCB_ATOM_WINDOW, 0, 4096), nullptr));
    if (reply && reply->format == 32) {
      auto* ids = static_cast<xcb_window_t*>(xcb_get_property_value(reply.get()));
      windows.assign(ids, ids + xcb_get_property_value_length(reply.get()) / 4);
    }
  }
  // Every child of the root: all top-level windows when no manager runs,
  // hidden ones included.
  auto tree = Own(xcb_query_tree_reply(c, xcb_query_tree(c, root), nullptr));
  if (tree) {
    xcb_window_t* children = xcb_query_tree_children(tree.get());
    for (int i = 0; i < xcb_query_tree_children_length(tree.get()); ++i)
      if (std::find(windows.begin(), windows.end(), children[i]) == windows.end()) windows.push_back(children[i]);
  }
  return windows;
}

bool SameCaption(std::string_view a, std::string_view b) {
  return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
           return std::tolower(static_cast<unsigned char>(x)) == std::tolower(static_cast<unsigned char>(y));
         });
}

void SendToRoot(xcb_connection_t* c, xcb_window_t root, xcb_window_t window, xcb_atom_t type,
                std::initializer_list<std::uint32_t> data) {
  xcb_client_message_event_t event{};
  event.response_type = XCB_CLIENT_MESSAGE;
  event.format = 32;
  event.window = window;
  event.type = type;
  std::size_t i = 0;
  for (std::uint32_t value : data) event.data.data32[i++] = value;
  xcb_send_event(c, 0, root, XCB_EVENT_MASK_SUBSTRUCTURE_REDIRECT | XCB_EVENT_MASK_SUBSTRUCTURE_NOTIFY,
                 reinterpret_cast<const char*>(&event));
}

}  // namespace

bool RestoreWindowCaptioned(std::string_view caption) {
  const char* display = std::getenv("DISPLAY");
  if (!display || !*display) return false;  // no X11: no search
  Connection c(xcb_connect(nullptr, nullptr));
  if (xcb_connection_has_error(c.get())) return false;
  const xcb_screen_t* screen = xcb_setup_roots_iterator(xcb_get_setup(c.get())).data;
  if (!screen) return false;
  const xcb_window_t root = screen->root;

  const xcb_atom_t utf8 = Atom(c.get(), "UTF8_STRING");
  const xcb_atom_t netWmName = Atom(c.get(), "_NET_WM_NAME");
  const xcb_atom_t clientList = Atom(c.get(), "_NET_CLIENT_LIST");

  for (xcb_window_t window : WindowList(c.get(), root, clientList)) {
    std::optional<std::string> name = TextProperty(c.get(), window, netWmName, utf8);
    if (!name) name = TextProperty(c.get(), window, XCB_ATOM_WM_NAME, XCB_GET_PROPERTY_TYPE_ANY);
    if (!name || !SameCaption(*name, caption)) continue;

    // Restore: map it (a manager de-iconifies a window whose map it is asked
    // for), take it out of the maximised state, raise it, then focus it, by
    // asking the manager and, when none runs, directly.
    xcb_map_window(c.get(), window);
    const xcb_atom_t wmState = Atom(c.get(), "_NET_WM_STATE");
    const xcb_atom_t maxV = Atom(c.get(), "_NET_WM_STATE_MAXIMIZED_VERT");
    const xcb_atom_t maxH = Atom(c.get(), "_NET_WM_STATE_MAXIMIZED_HORZ");
    if (wmState != XCB_ATOM_NONE) SendToRoot(c.get(), root, window, wmState, {0 /* remove */, maxV, maxH, 2, 0});
    const std::uint32_t above = XCB_STACK_MODE_ABOVE;
    xcb_configure_window(c.get(), window, XCB_CONFIG_WINDOW_STACK_MODE, &above);
    const xcb_atom_t active = Atom(c.get(), "_NET_ACTIVE_WINDOW");
    if (active != XCB_ATOM_NONE) SendToRoot(c.get(), root, window, active, {2 /* from a pager */, XCB_CURRENT_TIME, 0, 0, 0});
    // Fails harmlessly (an error event nobody reads) while a manager still
    // has the map request pending.
    xcb_set_input_focus(c.get(), XCB_INPUT_FOCUS_POINTER_ROOT, window, XCB_CURRENT_TIME);
    // A round trip, so the server has handled every request before we leave.
    free(xcb_get_input_focus_reply(c.get(), xcb_get_input_focus(c.get()), nullptr));
    return true;
  }
  return false;
}

}  // namespace tavix
