#pragma once

#include <cstdint>
#include <string>

#include "support/fake_service.h"

namespace rirederud::testing {

// Text that acts on a terminal when printed raw: an OSC window title, a screen
// clear, a hyperlink, a status query (which makes the terminal type a reply)
// and a C1 CSI.
extern const std::string kTerminalAttack;
// How it must be shown instead.
extern const std::string kTerminalAttackShown;

// The text as a JSON string, quotes included.
std::string json_string(const std::string& text);

// Fails the current test when the output carries any piece of the attack raw,
// or does not show it escaped.
void expect_attack_shown_escaped(const std::string& output);

// A gzip body that inflates to `prefix` and then `spaces` spaces; a few
// hundred KiB on the wire for hundreds of MiB inflated.
ScriptedReply gzip_bomb(const std::string& prefix, std::uint64_t spaces);

// The prefix followed by filler spaces, with or without a length.
ScriptedReply padded_reply(const std::string& prefix, std::uint64_t filler_bytes, bool announce_length);

}  // namespace rirederud::testing
