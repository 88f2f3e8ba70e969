// SPDX-License-Identifier: MIT
#include "sim/uhid/uhid_device.h"

#include <fcntl.h>
#include <linux/uhid.h>
#include <poll.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

namespace tavix {
namespace {

// Every exchange with the kernel is a single uhid_event passed through a /dev/uhid descriptor,
// which the device object owns from creation to destruction. Create opens the descriptor and
// writes the create event. After that, NextOutputReport takes at most one event per call,
// answering report requests itself, while SendInputReport writes one event in the other direction.
// The destructor writes the destroy event and then closes the descriptor, so the order create,
// traffic, destroy follows the object's lifetime.
constexpr std::uint16_t kBusUsb = 0x03;

// Retries only when a signal interrupts the write. A short write counts as failure and is not
// continued, since one write carries one event. On an error, errno is left as write set it for the
// caller's message.
bool WriteEvent(int fd, const uhid_event& event) {
  for (;;) {
    const ssize_t written = write(fd, &event, sizeof(event));
    if (written >= 0) return written == static_cast<ssize_t>(sizeof(event));
    if (errno != EINTR) return false;
  }
}

// Writes no terminator, so the field must be zeroed beforehand. Longer text is cut: a 64-byte
// field keeps 63 bytes and its final zero.
void CopyText(std::uint8_t* field, std::size_t width, const std::string& text) {
  std::memcpy(field, text.data(), std::min(text.size(), width - 1));
}

}  // namespace

std::unique_ptr<UhidDevice> UhidDevice::Create(const UhidDeviceSetup& setup, std::string* why) {
  auto fail = [&](std::string reason) -> std::unique_ptr<UhidDevice> {
    if (why) *why = std::move(reason);
    return nullptr;
  };
  if (setup.reportDescriptor.size() > HID_MAX_DESCRIPTOR_SIZE) return fail("report descriptor too long");
  const int fd = open("/dev/uhid", O_RDWR | O_CLOEXEC);
  if (fd < 0) return fail(std::string("cannot open /dev/uhid: ") + std::strerror(errno));
  // From here the object owns the descriptor, so the failure return below closes it through the
  // destructor. The reason text is built from errno before that happens.
  std::unique_ptr<UhidDevice> device(new UhidDevice(fd));

  auto event = std::make_unique<uhid_event>();
  std::memset(event.get(), 0, sizeof(uhid_event));
  event->type = UHID_CREATE2;
  uhid_create2_req& create = event->u.create2;
  CopyText(create.name, sizeof(create.name), setup.name);
  CopyText(create.phys, sizeof(create.phys), setup.phys);
  CopyText(create.uniq, sizeof(create.uniq), setup.uniq);
  create.bus = kBusUsb;
  create.vendor = setup.vendorId;
  create.product = setup.productId;
  create.rd_size = static_cast<std::uint16_t>(setup.reportDescriptor.size());
  std::copy(setup.reportDescriptor.begin(), setup.reportDescriptor.end(), create.rd_data);
  if (!WriteEvent(fd, *event)) return fail(std::string("/dev/uhid refused the device: ") + std::strerror(errno));
  return device;
}

UhidDevice::~UhidDevice() {
  uhid_event event{};
  event.type = UHID_DESTROY;
  WriteEvent(fd_, event);
  close(fd_);
}

std::optional<std::vector<std::uint8_t>> UhidDevice::NextOutputReport(std::chrono::milliseconds timeout) {
  pollfd waiting{fd_, POLLIN, 0};
  // A timeout, a poll error and an event that carries no output report all return nullopt, so the
  // caller cannot tell them apart.
  if (poll(&waiting, 1, static_cast<int>(timeout.count())) <= 0 || !(waiting.revents & POLLIN)) return std::nullopt;
  auto event = std::make_unique<uhid_event>();
  const ssize_t got = read(fd_, event.get(), sizeof(uhid_event));
  if (got < static_cast<ssize_t>(sizeof(event->type))) return std::nullopt;

  switch (event->type) {
    case UHID_OUTPUT: {
      const uhid_output_req& output = event->u.output;
      if (output.rtype != UHID_OUTPUT_REPORT) return std::nullopt;
      // The copy is bounded by the data array, whatever size the event states.
      const std::size_t size = std::min<std::size_t>(output.size, UHID_DATA_MAX);
      return std::vector<std::uint8_t>(output.data, output.data + size);
    }
    case UHID_GET_REPORT: {
      // Saved before the buffer is cleared, because the reply reuses it and must carry the id of
      // the request it answers.
      const std::uint32_t id = event->u.get_report.id;
      std::memset(event.get(), 0, sizeof(uhid_event));
      event->type = UHID_GET_REPORT_REPLY;
      event->u.get_report_reply.id = id;
      event->u.get_report_reply.err = EIO;
      WriteEvent(fd_, *event);
      return std::nullopt;
    }
    case UHID_SET_REPORT: {
      const std::uint32_t id = event->u.set_report.id;
      std::memset(event.get(), 0, sizeof(uhid_event));
      event->type = UHID_SET_REPORT_REPLY;
      event->u.set_report_reply.id = id;
      event->u.set_report_reply.err = EIO;
      WriteEvent(fd_, *event);
      return std::nullopt;
    }
    default:  // start, stop, open, close: nothing to do
      return std::nullopt;
  }
}

bool UhidDevice::SendInputReport(std::span<const std::uint8_t> report) {
  if (report.size() > UHID_DATA_MAX) return false;
  auto event = std::make_unique<uhid_event>();
  std::memset(event.get(), 0, sizeof(uhid_event));
  event->type = UHID_INPUT2;
  event->u.input2.size = static_cast<std::uint16_t>(report.size());
  std::copy(report.begin(), report.end(), event->u.input2.data);
  return WriteEvent(fd_, *event);
}

}  // namespace tavix
