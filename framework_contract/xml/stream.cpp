// Stream: the shared defaults of ReadToEnd and ShareToEnd.
#include <quillomar/framework_contract/xml/stream.h>

namespace dataset {

// Builds both read-to-end defaults on Read, using the length and position only to reserve space.
Stream::~Stream() = default;

std::string Stream::ReadToEnd() {
  std::string out;
  if (CanSeek()) {
    int64_t remaining = get_Length() - get_Position();
    if (remaining > 0) out.reserve(static_cast<size_t>(remaining));
  }
  char chunk[64 * 1024];
  for (;;) {
    size_t n = Read(chunk, sizeof chunk);
    if (n == 0) break;
    out.append(chunk, n);
  }
  return out;
}

SharedBytes Stream::ShareToEnd() {
  auto text = std::make_shared<const std::string>(ReadToEnd());
  // The view is taken before text is moved from; moving the shared_ptr leaves the string itself in
  // place.
  std::string_view bytes(*text);
  return SharedBytes{std::move(text), bytes};
}

}  // namespace dataset
