// How much text one message of the stream channel may carry. No DOM access.
//
// A host takes messages up to a size of its own and closes the channel on a larger one (the demo
// host at 1 MiB). The largest message the page sends anyway is a file chunk, its 512 KiB as
// base64, which every host that takes file transfers takes; text messages stay within that.
// Text goes out as JSON in UTF-8, where a control character takes six bytes ("\u0001"), a quote
// or backslash two, and a letter beyond ASCII two to four, so text is measured as it is sent,
// never by its length.

var MAX_TEXT_MESSAGE_BYTES = 4 * Math.ceil(FILE_CHUNK_SIZE / 3);

// UTF-8 bytes of the UTF-16 unit at i of a string once JSON has written it, and how many units
// that was (2 for a surrogate pair).
function jsonTextUnitSize(text, i) {
  var code = text.charCodeAt(i);
  if (code === 0x22 || code === 0x5c || code === 0x08 || code === 0x0c || code === 0x0a || code === 0x0d || code === 0x09) {
    return { bytes: 2, units: 1 };
  }
  if (code < 0x20) return { bytes: 6, units: 1 };
  if (code < 0x80) return { bytes: 1, units: 1 };
  if (code < 0x800) return { bytes: 2, units: 1 };
  if (code >= 0xd800 && code <= 0xdbff) {
    var next = text.charCodeAt(i + 1);
    if (next >= 0xdc00 && next <= 0xdfff) return { bytes: 4, units: 2 };
  }
  // A lone surrogate is written as an escape.
  if (code >= 0xd800 && code <= 0xdfff) return { bytes: 6, units: 1 };
  return { bytes: 3, units: 1 };
}

// UTF-8 bytes of a string that JSON has written (so without lone surrogates).
function utf8ByteLength(text) {
  var bytes = 0;
  for (var i = 0; i < text.length; i++) {
    var code = text.charCodeAt(i);
    if (code < 0x80) bytes += 1;
    else if (code < 0x800) bytes += 2;
    else if (code >= 0xd800 && code <= 0xdbff && i + 1 < text.length) {
      bytes += 4;
      i++;
    } else bytes += 3;
  }
  return bytes;
}

// The message with its "text" cut to the longest start that keeps the whole message, as JSON,
// within maxBytes; a letter is never split. {message, cut, sentChars, totalChars}, the counts
// in letters (code points).
function fitTextMessage(message, maxBytes) {
  var text = String(message.text == null ? "" : message.text);
  var envelope = {};
  Object.keys(message).forEach(function (key) { envelope[key] = message[key]; });
  envelope.text = "";
  var budget = maxBytes - utf8ByteLength(JSON.stringify(envelope));
  var used = 0;
  var end = 0;
  var sentChars = 0;
  while (end < text.length) {
    var size = jsonTextUnitSize(text, end);
    if (used + size.bytes > budget) break;
    used += size.bytes;
    end += size.units;
    sentChars++;
  }
  var totalChars = sentChars;
  for (var i = end; i < text.length; i += jsonTextUnitSize(text, i).units) totalChars++;
  envelope.text = text.slice(0, end);
  return { message: envelope, cut: end < text.length, sentChars: sentChars, totalChars: totalChars };
}
