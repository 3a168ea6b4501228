// THttpCli: the delivery of body bytes, plain or chunked, and the end of a document.
#include <algorithm>
#include <cstdint>
#include <cstring>

#include "net/HttpProt.h"
#include "net/NetUrl.h"
#include "platform/rtl/Strings.h"

// The coding that frames the message is the last of the list (codings before it,
// such as a compression, are not undone here); empty list elements do not count.
bool THttpCli::IsChunked() const {
  const size_t last = TransferCoding.find_last_not_of(" \t,");
  if (last == AnsiString::npos) return false;
  const size_t comma = TransferCoding.rfind(',', last);
  const size_t begin = comma == AnsiString::npos ? 0 : comma + 1;
  return SameText(Trim(TransferCoding.substr(begin, last + 1 - begin)), "chunked");
}

bool THttpCli::DeliverBody(const char* data, Integer len, WPARAM serial) {
  if (len <= 0) return true;
  // RcvdCount counts a document of at most 2 GB - 1; a longer one is cut.
  if (RcvdCount > INT32_MAX - len) {
    DropConnection(winsock::WSAECONNABORTED);
    return false;
  }
  RcvdCount += len;
  if (RcvdStream != nullptr && RcvdStream->Write(data, len) != len) {
    // The document cannot be stored (a full disk): the request ends in an error
    // rather than with a short document reported whole.
    DropConnection(winsock::WSAECONNABORTED);
    return false;
  }
  TriggerDocData(data, len);
  return Current(serial);
}

void THttpCli::EndDocument(WPARAM serial) {
  BodyLineCount = 0;
  NextLineHandler = TNextLineHandler::Idle;
  StateChange(httpBodyReceived);
  if (!Current(serial)) return;
  TriggerDocEnd();
  if (!Current(serial)) return;
  // An open connection goes ready, or relocates, through the caller.
  if (CloseAfterResponse) WSocket->CloseDelayed();
}

void THttpCli::GetBodyLineNext() {
  const WPARAM serial = RequestSerial;
  if (BodyLineCount == 0) {
    ChunkState = httpChunkGetSize;
    ChunkLength = 0;
    ChunkRcvd = 0;
    ChunkSizeRead = false;
    TriggerDocBegin();
    if (!Current(serial)) return;
  }
  ++BodyLineCount;

  const char* p = BodyData;
  Integer left = BodyDataLen;
  if (!IsChunked()) {
    if (!DeliverBody(p, left, serial)) return;
    if (RcvdCount == ContentLength) EndDocument(serial);
    return;
  }

  while (left > 0 && ChunkState != httpChunkDone) {
    switch (ChunkState) {
      case httpChunkGetSize: {
        if (!IsXDigit(*p)) {
          if (!ChunkSizeRead) {
            // A size line without a size: the framing is lost, and nothing after
            // it can be told from the next response.
            DropConnection(winsock::WSAECONNABORTED);
            return;
          }
          ChunkState = httpChunkGetExt;
          break;
        }
        const Integer digit = XDigit(*p);
        if (ChunkLength > (kMaxChunkSize - digit) / 16) {
          // A size that no 32-bit count can hold.
          DropConnection(winsock::WSAECONNABORTED);
          return;
        }
        ChunkLength = ChunkLength * 16 + digit;
        ChunkSizeRead = true;
        ++p;
        --left;
        break;
      }
      case httpChunkGetExt:
      case httpChunkSkipDataEnd: {
        // Up to and including the LF.
        const void* lf = std::memchr(p, '\n', static_cast<size_t>(left));
        if (lf == nullptr) {
          left = 0;
          break;
        }
        const Integer skip = static_cast<Integer>(static_cast<const char*>(lf) - p) + 1;
        p += skip;
        left -= skip;
        if (ChunkState == httpChunkGetExt) {
          ChunkState = httpChunkGetData;
        } else {
          ChunkState = ChunkLength == 0 ? httpChunkDone : httpChunkGetSize;
          ChunkLength = 0;
          ChunkRcvd = 0;
          ChunkSizeRead = false;
        }
        break;
      }
      case httpChunkGetData: {
        const Integer count = std::min(left, ChunkLength - ChunkRcvd);
        const char* piece = p;
        p += count;
        left -= count;
        ChunkRcvd += count;
        if (ChunkRcvd == ChunkLength) ChunkState = httpChunkSkipDataEnd;
        if (!DeliverBody(piece, count, serial)) return;
        break;
      }
      case httpChunkDone:
        break;
    }
  }
  if (ChunkState == httpChunkDone) EndDocument(serial);
}
