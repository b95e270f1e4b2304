#pragma once

#include <string>
#include <string_view>

namespace rirederud::service {

// The media type of a file judged from its first bytes by the rules for a
// resource of unknown type (HTML, XML and PDF signatures, images, audio and
// video, fonts, archives, then text or binary). `head` is the file's first 512
// bytes at most; a shorter head is judged as if padded with zero bytes.
std::string sniff_media_type(std::string_view head);

}  // namespace rirederud::service
