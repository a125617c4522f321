// The file transfers' DOM-free rules in Node: destination paths on both sides, names sent by the
// remote computer, transfer ids, the chunk messages of an upload, progress figures, the order of
// listed entries and base64 in slices.
import { test } from "node:test";
import assert from "node:assert/strict";
import { createHash, randomBytes } from "node:crypto";
import { loadScripts } from "../support/js/load-script.mjs";

const rules = loadScripts(["file-transfer-rules.js"], { btoa, atob, Uint8Array, Intl, TextEncoder, TextDecoder });

// An engine with its own base64 conversion (Uint8Array.fromBase64 and toBase64), which this Node
// lacks: the same rules must take that path and give the same bytes and texts.
class NativeBase64Bytes extends Uint8Array {
  static fromBase64(text) {
    if (!/^[A-Za-z0-9+/=\s]*$/.test(text)) throw new SyntaxError("not base64");
    const bytes = Buffer.from(text, "base64");
    return new Uint8Array(bytes.buffer, bytes.byteOffset, bytes.length);
  }
  toBase64() {
    return Buffer.from(this.buffer, this.byteOffset, this.length).toString("base64");
  }
}
const nativeRules = loadScripts(["file-transfer-rules.js"], { btoa: undefined, atob: undefined, Uint8Array: NativeBase64Bytes, Intl, TextEncoder, TextDecoder });
const plain = (value) => JSON.parse(JSON.stringify(value));

test("remote destination: target folder and join", async (t) => {
  const cases = [
    // name, current remote folder, file name, target folder, joined path
    ["Windows folder", "C:\\Users\\x", "a.txt", "C:\\Users\\x", "C:\\Users\\x\\a.txt"],
    ["Windows drive root", "C:\\", "a.txt", "C:\\", "C:\\a.txt"],
    ["POSIX folder with trailing slash", "/home/x/", "a.txt", "/home/x/", "/home/x/a.txt"],
    ["POSIX folder", "/home/x", "a.txt", "/home/x", "/home/x/a.txt"],
    ["POSIX root", "/", "a.txt", "/", "/a.txt"],
    ["empty folder", "", "a.txt", "~/Downloads", "~/Downloads/a.txt"],
    ["no folder", null, "a.txt", "~/Downloads", "~/Downloads/a.txt"],
    ["home alone", "~", "a.txt", "~/Downloads", "~/Downloads/a.txt"],
    ["below home", "~/Documents", "a.txt", "~/Documents", "~/Documents/a.txt"],
    ["forward slashes on a drive", "C:/Users/x", "a.txt", "C:/Users/x", "C:/Users/x/a.txt"],
    ["mixed separators take the backslash", "C:/Users\\x", "a.txt", "C:/Users\\x", "C:/Users\\x\\a.txt"],
    ["bare drive", "D:", "a.txt", "D:", "D:\\a.txt"],
    ["share", "\\\\server\\share", "a.txt", "\\\\server\\share", "\\\\server\\share\\a.txt"],
    ["share root with its separator", "\\\\server\\share\\", "a.txt", "\\\\server\\share\\", "\\\\server\\share\\a.txt"],
    ["name with spaces and quotes", "/srv", "my \"q\" 'f' ü.txt", "/srv", "/srv/my \"q\" 'f' ü.txt"]
  ];
  for (const [name, dir, file, target, joined] of cases) {
    await t.test(name, () => {
      assert.equal(rules.remoteTargetDirFor(dir), target);
      assert.equal(rules.joinRemotePath(rules.remoteTargetDirFor(dir), file), joined);
    });
  }
  assert.equal(rules.joinRemotePath("", "a.txt"), "~/Downloads/a.txt");
  assert.equal(rules.joinRemotePath("~", "a.txt"), "~/a.txt", "an explicit folder is joined as given");
});

test("the folder that holds a path, in either flavour", async (t) => {
  const cases = [
    // name, path, parent
    ["POSIX folder", "/home/demo", "/home"],
    ["POSIX folder with trailing slash", "/home/demo/", "/home"],
    ["POSIX top folder", "/home", "/"],
    ["POSIX root", "/", "/"],
    ["Windows folder", "C:\\Users\\demo\\Downloads", "C:\\Users\\demo"],
    ["Windows folder with trailing backslash", "C:\\Users\\demo\\", "C:\\Users"],
    ["Windows top folder", "C:\\Users", "C:\\"],
    ["drive root", "C:\\", "C:\\"],
    ["bare drive", "d:", "d:\\"],
    ["forward slashes on a drive", "C:/Users/x", "C:/Users"],
    ["forward-slash top folder on a drive", "C:/Users", "C:/"],
    ["doubled separator after the drive", "C:\\\\x", "C:\\"],
    ["folder of a share", "\\\\server\\share\\docs", "\\\\server\\share\\"],
    ["share", "\\\\server\\share", "\\\\server\\share"],
    ["backslash root", "\\", "\\"],
    ["drive-less Windows folder", "\\Users", "\\"],
    ["below home", "~/Documents", "~"],
    ["home alone", "~", "~"],
    ["empty", "", ""]
  ];
  for (const [name, path, parent] of cases) await t.test(name, () => assert.equal(rules.parentPathOf(path), parent));
});

test("local destination joins with the folder's own separator", () => {
  assert.equal(rules.joinLocalPath("C:\\Users\\x", "a.txt"), "C:\\Users\\x\\a.txt");
  assert.equal(rules.joinLocalPath("C:", "a.txt"), "C:\\a.txt");
  assert.equal(rules.joinLocalPath("C:\\Users\\x\\", "a.txt"), "C:\\Users\\x\\a.txt");
  assert.equal(rules.joinLocalPath("/home/x", "a.txt"), "/home/x/a.txt");
  assert.equal(rules.joinLocalPath("/home/x/", "a.txt"), "/home/x/a.txt");
});

test("a remote file name keeps only its last element", async (t) => {
  const cases = [
    ["plain", "report.txt", "report.txt"],
    ["POSIX traversal", "../../.bashrc", ".bashrc"],
    ["Windows traversal", "..\\..\\x.txt", "x.txt"],
    ["drive path", "C:\\Windows\\win.ini", "win.ini"],
    ["absolute POSIX", "/etc/passwd", "passwd"],
    ["dot dot alone", "..", "downloaded_file"],
    ["dot alone", ".", "downloaded_file"],
    ["trailing separator", "dir/", "downloaded_file"],
    ["missing", undefined, "downloaded_file"],
    ["empty", "", "downloaded_file"],
    ["NUL inside", "a\0b.txt", "ab.txt"],
    ["markup stays text", "<img src=x onerror=alert(1)>.txt", "<img src=x onerror=alert(1)>.txt"]
  ];
  for (const [name, input, want] of cases) {
    await t.test(name, () => assert.equal(rules.safeLocalFileName(input), want));
  }
});

test("transfer ids: prefix, time, six base-36 characters", () => {
  assert.equal(rules.newTransferId("up_", 1767225600000, 0.5), "up_1767225600000_i00000");
  const id = rules.newTransferId("loc_", 42, Math.random());
  assert.match(id, /^loc_42_[0-9a-z]{6}$/);
  assert.match(rules.newTransferId("up_", 1, 0), /^up_1_000000$/);
});

test("chunk messages: offsets, append, eof and the flags only on the last", async (t) => {
  const upload = (totalSize) => ({ transferId: "up_1_abcdef", destPath: "/d/f", fileName: "f", totalSize, setClipboard: true, autoPaste: true });
  const chunkRanges = (size) => {
    if (size === 0) return [[0, 0]];
    const ranges = [];
    for (let o = 0; o < size; o += rules.FILE_CHUNK_SIZE) ranges.push([o, Math.min(o + rules.FILE_CHUNK_SIZE, size)]);
    return ranges;
  };
  const cases = [
    // name, size, expected [offset, append, eof, set_clipboard/auto_paste] per chunk
    ["empty file: one message", 0, [[0, false, true, true]]],
    ["exactly one chunk", 524288, [[0, false, true, true]]],
    ["one byte more: two chunks", 524289, [[0, false, false, false], [524288, true, true, true]]],
    ["three chunks", 3 * 524288 - 5, [[0, false, false, false], [524288, true, false, false], [1048576, true, true, true]]]
  ];
  for (const [name, size, want] of cases) {
    await t.test(name, () => {
      const got = chunkRanges(size).map(([o, e]) => rules.fileWriteChunkMessage(upload(size), o, e, "x"));
      assert.deepEqual(got.map((m) => [m.offset, m.append, m.eof, m.set_clipboard && m.auto_paste]), want);
      for (const m of got) {
        assert.equal(m.type, "file_write_chunk");
        assert.equal(m.total_size, size);
        assert.equal(m.transfer_id, "up_1_abcdef");
        assert.equal(m.path, "/d/f");
        if (!m.eof) assert.deepEqual([m.set_clipboard, m.auto_paste], [false, false]);
      }
    });
  }
  const last = rules.fileWriteChunkMessage({ ...upload(10), setClipboard: true, autoPaste: false }, 0, 10, "");
  assert.deepEqual([last.set_clipboard, last.auto_paste], [true, false]);
});

test("chunk JSON built around the base64 text reads as the message itself", async (t) => {
  const upload = { transferId: "up_1_abcdef", destPath: "/d/ünï \"q\"\\x", fileName: "ünï \"q\"", totalSize: 3, setClipboard: true, autoPaste: false };
  const cases = [
    // name, content; a quote or a backslash must not end the content's string early
    ["base64 content", randomBytes(3000).toString("base64")],
    ["empty content", ""],
    ["a quote that would add a key", "AAAA\",\"path\":\"/etc/passwd"],
    ["a backslash", "AA\\AA"],
    ["characters beyond ASCII", "AAé€😀AA"]
  ];
  for (const [name, content] of cases) {
    await t.test(name, () => {
      const message = rules.fileWriteChunkMessage(upload, 0, 3, content);
      assert.deepEqual(JSON.parse(rules.fileWriteChunkText(upload, 0, 3, content)), plain(message));
      const body = { path: "/home/ü/x", offset: 5, append: true, content_b64: content };
      const bytes = rules.jsonBytesWithBase64(body, "content_b64", content);
      assert.deepEqual(JSON.parse(new TextDecoder().decode(bytes)), body);
      // The message's own order of keys, content last.
      assert.deepEqual(Object.keys(JSON.parse(new TextDecoder().decode(bytes))), ["path", "offset", "append", "content_b64"]);
    });
  }
});

test("progress percentage and speed", () => {
  assert.deepEqual(
    [[0, 0], [0, 10], [5, 10], [1, 3], [2, 3], [10, 10], [11, 10], [-1, 10], [1, 1000]].map(([o, t]) => rules.transferPercent(o, t)),
    [100, 0, 50, 33, 67, 100, 100, 0, 0]
  );
  assert.equal(rules.transferSpeedText(0, 0), "0.0 MB/s");
  assert.equal(rules.transferSpeedText(10 * 1048576, 2000), "5.0 MB/s");
  assert.equal(rules.transferSpeedText(1048576, 0), "0.0 MB/s");
  const left = [
    // remaining, done, elapsed ms -> text
    [[100, 100, 1000], "0:01 left"],
    [[150, 100, 1000], "0:02 left"],
    [[60 * 100, 100, 1000], "1:00 left"],
    [[3725 * 100, 100, 1000], "1:02:05 left"],
    [[0, 100, 1000], ""],
    [[100, 0, 1000], ""],
    [[100, 100, 0], ""]
  ];
  assert.deepEqual(left.map(([args]) => rules.transferTimeLeftText(...args)), left.map(([, want]) => want));
  assert.deepEqual(
    [[undefined], [{ index: 0, count: 1 }], [{ index: 0, count: 3 }], [{ index: 2, count: 3 }]].map(([batch]) => rules.batchFileLabel("a.bin", batch)),
    ["a.bin", "a.bin", "a.bin (file 1 of 3)", "a.bin (file 3 of 3)"]
  );
});

test("where a download goes", async (t) => {
  const cases = [
    ["no bridge", { hasBridge: false, drawerOpen: true, setClipboard: false, localPath: "/home/u" }, "memory"],
    ["drawer open on a folder", { hasBridge: true, drawerOpen: true, setClipboard: false, localPath: "/home/u" }, "local"],
    ["drawer closed", { hasBridge: true, drawerOpen: false, setClipboard: false, localPath: "/home/u" }, "downloads"],
    ["clipboard transfer", { hasBridge: true, drawerOpen: true, setClipboard: true, localPath: "/home/u" }, "downloads"],
    ["local folder unknown (~)", { hasBridge: true, drawerOpen: true, setClipboard: false, localPath: "~" }, "downloads"],
    ["local folder empty", { hasBridge: true, drawerOpen: true, setClipboard: false, localPath: "" }, "downloads"]
  ];
  for (const [name, state, want] of cases) await t.test(name, () => assert.equal(rules.downloadTargetOf(state), want));
});

test("entries: folders first, then names in locale order", () => {
  const collator = new Intl.Collator("en", { numeric: true, sensitivity: "base" });
  const entries = [
    { name: "b.txt", is_dir: false },
    { name: "Zeta", is_dir: true },
    { name: "A.txt", is_dir: false },
    null,
    { name: "file10", is_dir: false },
    { name: "alpha", is_dir: true },
    { name: "file9", is_dir: false },
    "junk",
    { name: "Été.txt", is_dir: false }
  ];
  assert.deepEqual(rules.sortDrawerEntries(entries, collator).map((e) => e.name), ["alpha", "Zeta", "A.txt", "b.txt", "Été.txt", "file9", "file10"]);
  assert.deepEqual(plain(rules.sortDrawerEntries(null, collator)), []);
  assert.deepEqual(plain(rules.sortDrawerEntries(undefined, collator)), []);
});

test("base64 round-trips bytes of every length around the slice size, by the engine's conversion or in slices", async (t) => {
  for (const [engine, r] of [["slices", rules], ["engine's own", nativeRules]]) {
    for (const size of [0, 1, 2, 3, 32767, 32768, 32769, 65536 + 1, 524288, 524289]) {
      await t.test(`${engine}: ${size} bytes`, () => {
        const bytes = randomBytes(size);
        const text = r.arrayBufferToBase64(bytes.buffer.slice(bytes.byteOffset, bytes.byteOffset + size));
        assert.equal(text, bytes.toString("base64"));
        assert.equal(r.base64DecodedLength(text), size);
        const back = r.base64ToBytes(text);
        assert.equal(createHash("sha256").update(back).digest("hex"), createHash("sha256").update(bytes).digest("hex"));
      });
    }
    assert.equal(r.arrayBufferToBase64(new Uint8Array([0xff, 0x00, 0x80])), "/wCA");
    assert.equal(r.base64DecodedLength("AAAA\r\nAA=="), 4);
    assert.throws(() => r.base64ToBytes("***"));
  }
});

test("which open operation a file_error answers", async (t) => {
  const listing = { path: "~/Missing" };
  const read = { path: "/home/demo/gone.txt" };
  const up = { id: "up_1_aaaaaa", path: "/home/demo/up.bin" };
  const down = { id: "dl_7", path: "" };
  const cases = [
    // name, message, open requests, running transfers, owner
    ["the transfer it names", { message: "disk full", transfer_id: "dl_7" }, [listing], [up, down], { transfers: [1] }],
    ["a transfer id nobody has is no help", { message: "disk full", transfer_id: "dl_9" }, [], [up, down], { transfers: [0, 1] }],
    ["a waiting request before a running transfer", { message: "Folder not found: /home/demo/Missing" }, [listing], [up], { request: 0 }],
    ["the request whose path it quotes", { message: "File not found: /home/demo/gone.txt" }, [listing, read], [up], { request: 1 }],
    ["the oldest request when it quotes none", { message: "Access denied" }, [read, listing], [], { request: 0 }],
    ["a transfer whose path it quotes, before an unquoted request", { message: "Access denied: /home/demo/up.bin" }, [listing], [up, down], { transfers: [0] }],
    ["nothing waits: every running transfer", { message: "Remote disk full" }, [], [up, down], { transfers: [0, 1] }],
    ["a one-letter path is not taken as quoted", { message: "Path outside the remote file area ~" }, [read, { path: "~" }], [], { request: 0 }],
    ["nothing open", { message: "late" }, [], [], { transfers: [] }],
    ["no message at all", {}, [], [up], { transfers: [0] }]
  ];
  for (const [name, msg, requests, transfers, owner] of cases) {
    await t.test(name, () => assert.deepEqual(plain(rules.fileErrorOwner(msg, requests, transfers)), owner));
  }
});

test("whether a path the host reports is the file an upload was sent to", async (t) => {
  const cases = [
    // name, sent, reported, same
    ["the same text", "/home/demo/a.txt", "/home/demo/a.txt", true],
    ["the same name in another folder", "/home/demo/Documents/a.txt", "/srv/share/a.txt", false],
    ["the home expanded by the host", "~/Downloads/a.txt", "/home/demo/Downloads/a.txt", true],
    ["the home expanded, another folder", "~/Downloads/a.txt", "/home/demo/Documents/a.txt", false],
    ["the home expanded on Windows", "~/Downloads/a.txt", "C:\\Users\\demo\\Downloads\\a.txt", true],
    ["Windows letter case", "C:\\Users\\Demo\\A.TXT", "c:\\users\\demo\\a.txt", true],
    ["POSIX letter case counts", "/home/demo/A.txt", "/home/demo/a.txt", false],
    ["separators of either kind", "C:/Users/demo/a.txt", "C:\\Users\\demo\\a.txt", true],
    ["a name that only ends the same", "~/a.txt", "/home/demo/data.txt", false]
  ];
  for (const [name, sent, reported, same] of cases) {
    await t.test(name, () => assert.equal(rules.sameRemoteFile(sent, reported), same));
  }
});

test("a binary frame reads as JSON.parse reads it, its chunk content left as bytes only when that is the same", () => {
  const bytes = randomBytes(200000);
  const b64 = bytes.toString("base64");
  const head = { type: "file_read_chunk", transfer_id: "dl_1", filename: "a.bin", total_size: 200000, offset: 0, eof: true };
  const cases = [
    // name, JSON text of the frame, content left as bytes
    ["a chunk of the host", JSON.stringify({ ...head, content_b64: b64 }), true],
    ["content first, a non-ASCII name", JSON.stringify({ content_b64: b64, ...head, filename: "Grüße 日本.bin" }), true],
    ["unpadded content", JSON.stringify({ ...head, content_b64: b64.replace(/=+$/, "") }), false],
    ["an escaped slash inside the content", `${JSON.stringify(head).slice(0, -1)},"content_b64":"${b64.replace("/", "\\/")}"}`, false],
    ["a control character inside the content", `${JSON.stringify(head).slice(0, -1)},"content_b64":"${b64.slice(0, 9)}\u0001${b64.slice(9)}"}`, false],
    ["the key only inside a nested object", JSON.stringify({ ...head, meta: { content_b64: b64 } }), false],
    ["a repeated key, the last one counting", `${JSON.stringify({ ...head, content_b64: b64 }).slice(0, -1)},"content_b64":"QUJD"}`, false],
    ["a nested key before an own empty one", JSON.stringify({ ...head, meta: { content_b64: b64 }, content_b64: "" }), false],
    ["a repeated key, the last one empty", `${JSON.stringify({ ...head, content_b64: b64 }).slice(0, -1)},"content_b64":""}`, false],
    ["a short frame", JSON.stringify({ ...head, content_b64: "QUJD" }), false]
  ];
  for (const [name, text, left] of cases) {
    const frame = new Uint8Array(Buffer.from(text));
    let expected;
    try {
      expected = JSON.parse(text);
    } catch (e) {
      assert.throws(() => rules.parseJsonBytesWithBase64(frame, "content_b64"), { name: "SyntaxError" }, name);
      continue;
    }
    const msg = rules.parseJsonBytesWithBase64(frame, "content_b64");
    const content = rules.chunkBase64Of(msg);
    assert.equal(content instanceof Uint8Array, left, name);
    assert.deepEqual(plain(msg), expected, name);
    const decoded = Buffer.from(expected.content_b64 || "", "base64");
    assert.equal(rules.base64DecodedLength(content), decoded.length, name);
    assert.deepEqual(Buffer.from(rules.base64ToBytes(content)), decoded, name);
  }
});
