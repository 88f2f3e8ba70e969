// SPDX-License-Identifier: MIT
#include "sim/sim_profile.h"

#include <cctype>
#include <chrono>
#include <fstream>
#include <initializer_list>
#include <sstream>

#include <nlohmann/json.hpp>

#include "channel/answer_wait.h"

namespace tavix {
namespace {

using nlohmann::json;

// The value of one hex digit, or -1.
int HexValue(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// Collects the first problem found; every reader below stops at it.
struct Reader {
  std::string error;
  // The input report length of the unit being read: no raw report may be
  // longer.
  std::uint16_t inputReportLength = SimUnitProfile{}.inputReportLength;

  // Returns false in every case, so a reader can report and give up in one statement. The place
  // comes first in the text, as in "units[0].serial: longer than 15 characters". A later call
  // keeps the earlier message.
  bool Fail(const std::string& where, const std::string& what) {
    if (error.empty()) error = where + ": " + what;
    return false;
  }

  // Refuses unknown keys, so that a misspelt one is reported instead of silently leaving a default
  // in place. It also proves that the value is an object, which the callers rely on before they
  // use contains, items or value on it.
  bool OnlyKeys(const json& object, const std::string& where, std::initializer_list<std::string_view> known) {
    if (!object.is_object()) return Fail(where, "expected an object");
    for (const auto& [key, value] : object.items()) {
      bool found = false;
      for (std::string_view k : known) found = found || key == k;
      if (!found) return Fail(where, "unknown key \"" + key + "\"");
    }
    return true;
  }

  // A 16-bit id as hex text ("a1d3", "0xA1D3") or as a number.
  bool Id(const json& value, const std::string& where, std::uint16_t& out) {
    // A JSON number is taken as decimal, so 41427 is the same id as "a1d3", while 1234 and "1234"
    // are different ids. A negative number, a fraction or one above 0xFFFF passes neither this
    // test nor the text test and ends at the Fail below.
    if (value.is_number_unsigned() && value.get<std::uint64_t>() <= 0xFFFF) {
      out = static_cast<std::uint16_t>(value.get<std::uint64_t>());
      return true;
    }
    if (value.is_string()) {
      std::string text = value.get<std::string>();
      // The prefix goes only when something follows it: a bare "0x" stays as it is and then fails
      // on the x.
      if (text.size() > 2 && text[0] == '0' && (text[1] == 'x' || text[1] == 'X')) text.erase(0, 2);
      // At most four digits are left after the prefix, which keeps the id within 16 bits. Leading
      // zeros count, so "0x0a1d3" is refused.
      if (!text.empty() && text.size() <= 4) {
        std::uint32_t id = 0;
        bool hex = true;
        for (char c : text) {
          hex = hex && HexValue(c) >= 0;
          // For a bad digit the -1 wraps to a large unsigned value. That does no harm, because hex
          // is false by then and the id is never stored.
          id = id * 16 + static_cast<std::uint32_t>(HexValue(c));
        }
        if (hex) {
          out = static_cast<std::uint16_t>(id);
          return true;
        }
      }
    }
    return Fail(where, "expected a 16-bit id in hex, such as \"a1d3\"");
  }

  bool Bool(const json& value, const std::string& where, bool& out) {
    if (!value.is_boolean()) return Fail(where, "expected true or false");
    out = value.get<bool>();
    return true;
  }

  bool Text(const json& value, const std::string& where, std::size_t maxLength, std::string& out) {
    if (!value.is_string()) return Fail(where, "expected a text");
    out = value.get<std::string>();
    if (out.size() > maxLength) return Fail(where, "longer than " + std::to_string(maxLength) + " characters");
    return true;
  }

  bool Length(const json& value, const std::string& where, std::uint16_t& out) {
    // The type is tested before get, which throws on a value that is not a number. The readers
    // must keep this order: ParseSimProfile catches exceptions only around the parsing of the
    // text, not around the readers.
    if (!value.is_number_unsigned() || value.get<std::uint64_t>() < 1 || value.get<std::uint64_t>() > 0xFFFF)
      return Fail(where, "expected a report length from 1 to 65535");
    out = static_cast<std::uint16_t>(value.get<std::uint64_t>());
    return true;
  }

  // `answering` ("answer", "ready") or "silent".
  bool Answers(const json& value, const std::string& where, const char* answering, bool& out) {
    // A value of another JSON type simply compares unequal to the text, so it reaches the Fail
    // below without a type check of its own.
    if (value == answering || value == "silent") {
      out = value == answering;
      return true;
    }
    return Fail(where, std::string("expected \"") + answering + "\" or \"silent\"");
  }

  // "accept", "reject", "silent" or a verdict byte.
  bool Verdict(const json& value, const std::string& where, std::optional<std::uint8_t>& out) {
    // Silence is the empty optional, not a byte value: "reject" stores 0x00 and is still an
    // answer. A number is taken as the byte itself, so 17 means the same as "accept".
    if (value == "accept") out = 0x11;
    else if (value == "reject") out = 0x00;
    else if (value == "silent") out.reset();
    else if (value.is_number_unsigned() && value.get<std::uint64_t>() <= 0xFF)
      out = static_cast<std::uint8_t>(value.get<std::uint64_t>());
    else return Fail(where, "expected \"accept\", \"reject\", \"silent\" or a verdict byte from 0 to 255");
    return true;
  }

  // "afterMs": how long the unit holds an answer after the request arrived.
  bool Delay(const json& value, const std::string& where, std::chrono::milliseconds& out) {
    // The number is compared as an unsigned 64-bit value before it becomes a duration, so a huge
    // one is refused rather than converted. The same limit holds for "arriveAfterMs", which is
    // read here too.
    const auto most = static_cast<std::uint64_t>(kMaxAnswerDelay.count());
    if (!value.is_number_unsigned() || value.get<std::uint64_t>() > most)
      return Fail(where, "expected a whole number of milliseconds from 0 to " + std::to_string(most));
    out = std::chrono::milliseconds(value.get<std::uint64_t>());
    return true;
  }

  // One answer as `readOne` reads it, or {"answer": that, "afterMs": n,
  // "overtake": b, "then": [...]} for one the unit holds n ms, lets later
  // answers pass and follows with raw reports. `silent` tells an answer that
  // is none, which has nothing to hold or to let pass (but may have reports
  // after it).
  template <typename T, typename ReadOne, typename IsSilent>
  bool HeldAnswer(const json& value, const std::string& where, T& answer, std::chrono::milliseconds& delay,
                  AnswerExtras& extras, ReadOne readOne, IsSilent silent) {
    delay = std::chrono::milliseconds{0};
    extras = AnswerExtras{};
    if (!value.is_object()) return readOne(value, where, answer);
    if (!OnlyKeys(value, where, {"answer", "afterMs", "overtake", "then"})) return false;
    if (!value.contains("answer")) return Fail(where, "missing \"answer\"");
    if (!readOne(value["answer"], where + ".answer", answer)) return false;
    if (value.contains("afterMs")) {
      if (!Delay(value["afterMs"], where + ".afterMs", delay)) return false;
      if (silent(answer)) return Fail(where + ".afterMs", "\"silent\" has no answer to delay");
    }
    if (value.contains("overtake")) {
      if (!Bool(value["overtake"], where + ".overtake", extras.overtake)) return false;
      if (silent(answer)) return Fail(where + ".overtake", "\"silent\" has no answer for later ones to pass");
    }
    if (value.contains("then") && !FollowUps(value["then"], where + ".then", extras.then)) return false;
    return true;
  }

  // "then": [{"report": hex, "afterMs": n}, ...], each report no longer than
  // the unit's input reports.
  bool FollowUps(const json& value, const std::string& where, std::vector<FollowUpReport>& out) {
    if (!value.is_array()) return Fail(where, "expected an array of {\"report\": hex digits, \"afterMs\": n}");
    out.clear();
    for (std::size_t i = 0; i < value.size(); ++i) {
      const std::string at = where + "[" + std::to_string(i) + "]";
      const json& one = value[i];
      if (!OnlyKeys(one, at, {"report", "afterMs"})) return false;
      if (!one.contains("report")) return Fail(at, "missing \"report\"");
      if (!one["report"].is_string()) return Fail(at + ".report", "expected hex digits");
      std::optional<std::vector<std::uint8_t>> bytes;
      if (!Report(one["report"], at + ".report", bytes)) return false;
      if (bytes->size() > inputReportLength)
        return Fail(at + ".report", std::to_string(bytes->size()) + " bytes, longer than the unit's input reports (" +
                                        std::to_string(inputReportLength) + " bytes)");
      FollowUpReport followUp{std::move(*bytes)};
      if (one.contains("afterMs") && !Delay(one["afterMs"], at + ".afterMs", followUp.after)) return false;
      out.push_back(std::move(followUp));
    }
    return true;
  }

  // One answer, or a non-empty array of them: one per request in order.
  // Each may be held (see HeldAnswer).
  template <typename T, typename ReadOne, typename IsSilent>
  bool Sequence(const json& value, const std::string& where, AnswerSequence<T>& out, ReadOne readOne,
                IsSilent silent) {
    std::vector<T> answers;
    std::vector<std::chrono::milliseconds> delays;
    std::vector<AnswerExtras> extras;
    const auto readAt = [&](const json& one, const std::string& place) {
      T answer{};
      std::chrono::milliseconds delay{0};
      AnswerExtras extra;
      if (!HeldAnswer(one, place, answer, delay, extra, readOne, silent)) return false;
      answers.push_back(answer);
      delays.push_back(delay);
      extras.push_back(std::move(extra));
      return true;
    };
    if (!value.is_array()) {
      if (!readAt(value, where)) return false;
    } else {
      if (value.empty()) return Fail(where, "expected at least one answer");
      for (std::size_t i = 0; i < value.size(); ++i)
        if (!readAt(value[i], where + "[" + std::to_string(i) + "]")) return false;
    }
    out.answers = std::move(answers);
    out.delays = std::move(delays);
    out.extras = std::move(extras);
    return true;
  }

  // Hex digits of a whole report, blanks allowed between them; null: none.
  bool Report(const json& value, const std::string& where, std::optional<std::vector<std::uint8_t>>& out) {
    // An explicit null clears the report, whereas a missing key never gets here and keeps the
    // default of SimUnitProfile.
    if (value.is_null()) {
      out.reset();
      return true;
    }
    if (!value.is_string()) return Fail(where, "expected hex digits or null");
    std::vector<std::uint8_t> bytes;
    // Digits are counted over the whole text and not per group, so a blank may even split a byte:
    // "a 1 d3" gives the bytes A1 and D3. A byte is stored after every second digit, and current
    // starts again from 0.
    int nibbles = 0;
    unsigned current = 0;
    for (char c : value.get<std::string>()) {
      // The cast is needed because isspace is undefined for a negative char, which a byte above
      // 0x7F can be.
      if (std::isspace(static_cast<unsigned char>(c))) continue;
      if (HexValue(c) < 0) return Fail(where, "not a hex digit: '" + std::string(1, c) + "'");
      current = current * 16 + static_cast<unsigned>(HexValue(c));
      if (++nibbles % 2 == 0) {
        bytes.push_back(static_cast<std::uint8_t>(current));
        current = 0;
      }
    }
    if (nibbles % 2 != 0) return Fail(where, "odd number of hex digits");
    // Reached with no digits at all, that is for an empty text or one of blanks only.
    if (bytes.empty()) return Fail(where, "empty report");
    out = std::move(bytes);
    return true;
  }

  bool Blocks(const json& value, const std::string& where, std::vector<BlockFaultRule>& out) {
    if (!value.is_array()) return Fail(where, "expected an array");
    out.clear();
    for (std::size_t i = 0; i < value.size(); ++i) {
      const std::string at = where + "[" + std::to_string(i) + "]";
      const json& rule = value[i];
      if (!OnlyKeys(rule, at, {"at", "do", "afterMs", "overtake", "then", "ask", "onward"})) return false;
      if (!rule.contains("at") || !rule["at"].is_number_unsigned() || rule["at"].get<std::uint64_t>() > 0xFFFFFFFF)
        return Fail(at + ".at", "expected a block index (0 = the first block)");
      BlockFaultRule parsed;
      parsed.at = static_cast<std::uint32_t>(rule["at"].get<std::uint64_t>());
      const json what = rule.value("do", json());
      if (what == "fail") parsed.fault = BlockFault::Fail;
      else if (what == "resend") parsed.fault = BlockFault::Resend;
      else if (what == "silent") parsed.fault = BlockFault::Silent;
      else if (what == "unplug") parsed.fault = BlockFault::Unplug;
      else if (what == "resend-forever") parsed.fault = BlockFault::ResendForever;
      else if (what == "ack") parsed.fault = BlockFault::Ack;
      else
        return Fail(at + ".do",
                    "expected \"ack\", \"fail\", \"resend\", \"resend-forever\", \"silent\" or \"unplug\"");
      const bool answers = parsed.fault != BlockFault::Silent && parsed.fault != BlockFault::Unplug;
      if (rule.contains("afterMs")) {
        if (!Delay(rule["afterMs"], at + ".afterMs", parsed.after)) return false;
        if (!answers) return Fail(at + ".afterMs", "\"" + what.get<std::string>() + "\" has no answer to delay");
      }
      if (rule.contains("overtake")) {
        if (!Bool(rule["overtake"], at + ".overtake", parsed.extras.overtake)) return false;
        if (!answers)
          return Fail(at + ".overtake", "\"" + what.get<std::string>() + "\" has no answer for later ones to pass");
      }
      if (rule.contains("then")) {
        if (!FollowUps(rule["then"], at + ".then", parsed.extras.then)) return false;
        if (parsed.fault == BlockFault::Unplug)
          return Fail(at + ".then", "\"unplug\": the unit is gone before it could send them");
      }
      if (rule.contains("ask")) {
        const json& ask = rule["ask"];
        if (ask == "mother") parsed.ask = AskedImage::Mother;
        else if (ask == "slave") parsed.ask = AskedImage::Slave;
        else return Fail(at + ".ask", "expected \"mother\" or \"slave\"");
        if (parsed.fault != BlockFault::Ack)
          return Fail(at + ".ask", "only an \"ack\" asks for an image; \"" + what.get<std::string>() + "\" does not");
      }
      if (rule.contains("onward")) {
        if (!Bool(rule["onward"], at + ".onward", parsed.onward)) return false;
        if (parsed.ask == AskedImage::BySizes) return Fail(at + ".onward", "needs \"ask\"");
      }
      out.push_back(parsed);
    }
    return true;
  }

  bool Unit(const json& object, const std::string& where, SimUnitProfile& unit) {
    if (!OnlyKeys(object, where,
                  {"productId", "descriptionReadable", "serial", "softwareVersion", "motherBootVersion",
                   "slaveBootVersion", "hardwareTag", "longVersions", "identityReport", "versionsReport",
                   "inputReportLength", "outputReportLength", "identify", "readVersions", "validate", "start",
                   "blocks", "timing", "inUse", "arriveAfterMs"}))
      return false;
    // longVersions first: it decides how long the version texts may be;
    // inputReportLength too: it decides how long a raw report may be.
    if (object.contains("longVersions") && !Bool(object["longVersions"], where + ".longVersions", unit.longVersions))
      return false;
    if (object.contains("inputReportLength") &&
        !Length(object["inputReportLength"], where + ".inputReportLength", unit.inputReportLength))
      return false;
    inputReportLength = unit.inputReportLength;
    const std::size_t versionLength = unit.longVersions ? 14 : 8;
    const auto answerOrSilent = [this](const char* answering) {
      return [this, answering](const json& one, const std::string& place, bool& answers) {
        return Answers(one, place, answering, answers);
      };
    };
    const auto isSilent = [](bool answers) { return !answers; };
    for (const auto& [key, value] : object.items()) {
      const std::string at = where + "." + key;
      bool ok = true;
      if (key == "productId") ok = Id(value, at, unit.productId);
      else if (key == "descriptionReadable") ok = Bool(value, at, unit.descriptionReadable);
      else if (key == "serial") {
        if (value.is_null()) unit.serial.reset();
        else {
          std::string serial;
          ok = Text(value, at, 15, serial);
          if (ok && serial.empty()) ok = Fail(at, "empty; use null for a unit without serial number");
          unit.serial = serial;
        }
      } else if (key == "softwareVersion") ok = Text(value, at, versionLength, unit.softwareVersion);
      else if (key == "motherBootVersion") ok = Text(value, at, versionLength, unit.motherBootVersion);
      else if (key == "slaveBootVersion") ok = Text(value, at, versionLength, unit.slaveBootVersion);
      else if (key == "hardwareTag") ok = Text(value, at, 3, unit.hardwareTag);
      else if (key == "identityReport") ok = Report(value, at, unit.identityReport);
      else if (key == "versionsReport") ok = Report(value, at, unit.versionsReport);
      else if (key == "inputReportLength") ok = Length(value, at, unit.inputReportLength);
      else if (key == "outputReportLength") ok = Length(value, at, unit.outputReportLength);
      else if (key == "identify") ok = Sequence(value, at, unit.identifyAnswers, answerOrSilent("answer"), isSilent);
      else if (key == "readVersions")
        ok = Sequence(value, at, unit.readVersionsAnswers, answerOrSilent("answer"), isSilent);
      else if (key == "start") ok = Sequence(value, at, unit.startAnswers, answerOrSilent("ready"), isSilent);
      else if (key == "validate") {
        ok = Sequence(
            value, at, unit.validateVerdict,
            [this](const json& one, const std::string& place, std::optional<std::uint8_t>& verdict) {
              return Verdict(one, place, verdict);
            },
            [](const std::optional<std::uint8_t>& verdict) { return !verdict; });
      }
      else if (key == "blocks") ok = Blocks(value, at, unit.blocks);
      else if (key == "inUse") ok = Bool(value, at, unit.inUse);
      else if (key == "arriveAfterMs") ok = Delay(value, at, unit.arrivesAfter);
      else if (key == "timing") {
        if (value == "none") unit.timing = SimTiming::None;
        else if (value == "usb-full-speed") unit.timing = SimTiming::UsbFullSpeed;
        else ok = Fail(at, "expected \"none\" or \"usb-full-speed\"");
      }
      if (!ok) return false;
    }
    return true;
  }

  bool Foreign(const json& object, const std::string& where, SimForeignInterface& foreign) {
    if (!OnlyKeys(object, where, {"vendorId", "productId", "inputReportLength", "outputReportLength"})) return false;
    // The one key a foreign interface must have; the others keep the defaults of
    // SimForeignInterface when absent.
    if (!object.contains("productId")) return Fail(where, "missing \"productId\"");
    for (const auto& [key, value] : object.items()) {
      const std::string at = where + "." + key;
      bool ok = true;
      if (key == "vendorId") ok = Id(value, at, foreign.vendorId);
      else if (key == "productId") ok = Id(value, at, foreign.productId);
      else if (key == "inputReportLength") ok = Length(value, at, foreign.inputReportLength);
      else if (key == "outputReportLength") ok = Length(value, at, foreign.outputReportLength);
      if (!ok) return false;
    }
    return true;
  }

  bool Profile(const json& root, SimProfile& profile) {
    if (!OnlyKeys(root, "profile", {"units", "foreign", "waitScale"})) return false;
    if (root.contains("units")) {
      const json& units = root["units"];
      if (!units.is_array()) return Fail("units", "expected an array");
      // Replaces the whole list, so an empty array means no units, while a missing "units" keeps
      // what SimProfile starts with. Each entry begins with the defaults and the reader changes
      // just the keys given. The position in the array becomes the unit's number in SimBackend:
      // the first is "sim:unit0".
      profile.units.assign(units.size(), SimUnitProfile{});
      for (std::size_t i = 0; i < units.size(); ++i)
        if (!Unit(units[i], "units[" + std::to_string(i) + "]", profile.units[i])) return false;
    }
    if (root.contains("foreign")) {
      const json& foreign = root["foreign"];
      if (!foreign.is_array()) return Fail("foreign", "expected an array");
      profile.foreign.assign(foreign.size(), SimForeignInterface{});
      for (std::size_t i = 0; i < foreign.size(); ++i)
        if (!Foreign(foreign[i], "foreign[" + std::to_string(i) + "]", profile.foreign[i])) return false;
    }
    if (root.contains("waitScale")) {
      const json& scale = root["waitScale"];
      // Whole numbers are accepted as well as fractions. The message spells the limits out, so
      // change it together with the two constants.
      if (!scale.is_number() || !(scale.get<double>() >= kMinWaitScale && scale.get<double>() <= kMaxWaitScale))
        return Fail("waitScale", "expected a number from 0.001 to 100");
      profile.waitScale = scale.get<double>();
    }
    return true;
  }
};

}  // namespace

// Gives either a profile or an error. The text is first parsed as JSON and then checked by a
// Reader; both kinds of failure come back in the error, never as a JSON exception from the parse.
SimProfileLoad ParseSimProfile(std::string_view text) {
  SimProfileLoad result;
  json root;
  try {
    root = json::parse(text);
  } catch (const json::exception& e) {
    result.error = std::string("not valid JSON: ") + e.what();
    return result;
  }
  // Filled in place and possibly only in part when a reader fails, so it moves into the result
  // only after the whole profile has been read.
  SimProfile profile;
  Reader reader;
  if (!reader.Profile(root, profile)) {
    result.error = reader.error;
    return result;
  }
  result.profile = std::move(profile);
  return result;
}

// Reads the whole file and leaves the checks to ParseSimProfile, then puts the file's name before
// its error, so the message leads from the file to the key. An empty file opens well and fails as
// invalid JSON.
SimProfileLoad LoadSimProfile(const std::filesystem::path& file) {
  std::ifstream in(file, std::ios::binary);
  if (!in) return {std::nullopt, "cannot read the profile " + file.string()};
  std::ostringstream text;
  text << in.rdbuf();
  SimProfileLoad result = ParseSimProfile(text.str());
  if (!result.profile) result.error = file.string() + ": " + result.error;
  return result;
}


}  // namespace tavix
