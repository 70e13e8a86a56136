/* sender_line_fuzz.cpp -- fuzz target: kolvar's "From:" scan over any mail text */
#include <stdint.h>
#include <stdlib.h>

#include <string>

/* SenderOf is kolvar's own, file-local: the target takes the whole of
   kolvar.cpp in, with its main under another name. */
#define main KolvarMainOfTheSenderTarget
#include "tools/kolvar/kolvar.cpp"
#undef main

/* Input: the mail text, any bytes (kolvar reads a file or a pipe, so NUL
   bytes are part of it). The scan must answer as the text's lines say:
   a sender exactly when some line begins with "From:", then the rest of
   the first such line, without its line break (LF, CR LF, or a CR that ends the text), no line
   before it beginning so. */
extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  std::string text((const char *)data, size);
  std::string sender = "unset";
  bool found = SenderOf(text, &sender);
  size_t lineStart = std::string::npos;
  for (size_t at = 0; at < size;
       at = text.find('\n', at) == std::string::npos ? size : text.find('\n', at) + 1) {
    if (text.compare(at, 5, "From:") == 0) {
      lineStart = at;
      break;
    }
  }
  if (found != (lineStart != std::string::npos)) abort();
  if (!found) {
    if (sender != "unset") abort();
    return 0;
  }
  size_t lineEnd = text.find('\n', lineStart);
  std::string line =
      text.substr(lineStart, lineEnd == std::string::npos ? lineEnd : lineEnd - lineStart);
  if (!line.empty() && line.back() == '\r') line.pop_back();
  if (sender != line.substr(5)) abort();
  if (sender.find('\n') != std::string::npos) abort();
  return 0;
}
