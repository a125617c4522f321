// What the page draws on the session canvas, seen from inside the page: the frame number the
// demo host paints into every picture, read from each picture as it is drawn (on the page's own
// canvas, or on the OffscreenCanvas of the worker the page hands its canvas to), with the time of
// the draw; and, for benchmarks, the main thread's responsiveness and the time from a pointer event
// to its message on the socket. Both are functions that run in the page (add them as init scripts,
// or run them before a session starts).

// Runs in the page before any session: every picture drawn onto "desktopCanvas" (by a 2D
// context or a bitmap renderer on the main thread, or by a 2D context of an OffscreenCanvas in
// a worker the page starts) has its frame number read and the time of the draw noted on the
// machine's clock, kept in window.__benchDraws as [number, time, width] triples. Also in place:
// the main-thread ping and the pointer-to-socket timing.
export function instrumentPage({ responsiveness = true } = {}) {
  if (window.__benchDraws) return;
  // Reads the frame number (32 blocks of 16x16 px in the top-left row, bit 31 first, white = 1)
  // from a picture (a canvas just drawn, or any image source): its top-left corner is drawn onto a
  // small canvas kept in memory and read there. (Reading a decoder's VideoFrame instead would hold
  // the decoder's picture while the copy is pending, and a decoder short of pictures stops.)
  // Calls `note(number, width)`.
  function frameNumberReader() {
    let probe = null;
    return function read(source, note) {
      const width = typeof VideoFrame !== "undefined" && source instanceof VideoFrame ? source.displayWidth : source.width;
      if (!probe) {
        const canvas = typeof OffscreenCanvas !== "undefined" ? new OffscreenCanvas(512, 16) : Object.assign(document.createElement("canvas"), { width: 512, height: 16 });
        probe = canvas.getContext("2d", { willReadFrequently: true });
      }
      probe.drawImage(source, 0, 0, 512, 16, 0, 0, 512, 16);
      const data = probe.getImageData(0, 0, 512, 16).data;
      let value = 0;
      for (let bit = 0; bit < 32; bit++) {
        const i = (8 * 512 + bit * 16 + 8) * 4;
        value = value * 2 + (data[i] + data[i + 1] + data[i + 2] > 384 ? 1 : 0);
      }
      note(value, width);
    };
  }

  const draws = [];
  window.__benchDraws = draws;
  const read = frameNumberReader();
  // The number of the picture the session canvas shows now.
  window.__shownFrameNumber = () => {
    let number = null;
    read(document.getElementById("desktopCanvas"), (value) => { number = value; });
    return number;
  };
  const noteDraw = (source) => {
    const at = performance.timeOrigin + performance.now();
    read(source, (number, width) => draws.push(number, at, width));
  };
  const drawImage = CanvasRenderingContext2D.prototype.drawImage;
  CanvasRenderingContext2D.prototype.drawImage = function () {
    const result = drawImage.apply(this, arguments);
    if (this.canvas.id === "desktopCanvas" && this.canvas.width >= 512) noteDraw(this.canvas);
    return result;
  };
  if (typeof ImageBitmapRenderingContext !== "undefined") {
    const transfer = ImageBitmapRenderingContext.prototype.transferFromImageBitmap;
    ImageBitmapRenderingContext.prototype.transferFromImageBitmap = function (bitmap) {
      if (bitmap && this.canvas.id === "desktopCanvas") noteDraw(bitmap);
      return transfer.call(this, bitmap);
    };
  }
  // Workers: the same, inside the worker, reported on a broadcast channel.
  const channel = new BroadcastChannel("orva-bench-draws");
  channel.onmessage = (event) => draws.push(...event.data);
  // The reader goes into the worker as code, not as text to evaluate: the page's content rules
  // allow no eval, in the page or in its workers.
  const workerPrelude = `(${function (makeReader) {
    if (typeof OffscreenCanvasRenderingContext2D === "undefined") return;
    const channel = new BroadcastChannel("orva-bench-draws");
    const read = makeReader();
    const batch = [];
    const drawImage = OffscreenCanvasRenderingContext2D.prototype.drawImage;
    let reading = false; // the reader draws too
    OffscreenCanvasRenderingContext2D.prototype.drawImage = function () {
      const at = performance.timeOrigin + performance.now();
      const result = drawImage.apply(this, arguments);
      if (!reading && this.canvas.width >= 512) {
        reading = true;
        try {
          read(this.canvas, (number, width) => {
            // Sent in batches, so that the page's thread is not woken for every picture.
            batch.push(number, at, width);
            if (batch.length === 3) setTimeout(() => { channel.postMessage(batch.splice(0)); }, 100);
          });
        } finally {
          reading = false;
        }
      }
      return result;
    };
  }})(${frameNumberReader});`;
  // The worker the page makes from a script blob runs the preludes and then that script, as one
  // script of its own: the page's rules let a worker load no further script (no importScripts of
  // the page's blob). So the text of every script blob the page makes is kept by its address.
  // Tests add preludes of their own to window.__workerPreludes (before the worker starts).
  const preludes = (window.__workerPreludes ||= []);
  preludes.push(workerPrelude);
  const NativeBlob = window.Blob;
  const scriptOfBlob = new WeakMap();
  const scriptOfAddress = new Map();
  window.Blob = class Blob extends NativeBlob {
    constructor(parts, options) {
      super(parts, options);
      if (options && /javascript/.test(options.type) && Array.isArray(parts) && parts.every((part) => typeof part === "string")) {
        scriptOfBlob.set(this, parts.join(""));
      }
    }
    // Blobs the browser makes (socket messages, replies) are still Blobs to the page.
    static [Symbol.hasInstance](value) { return value instanceof NativeBlob; }
  };
  const createObjectURL = URL.createObjectURL;
  URL.createObjectURL = function (object) {
    const address = createObjectURL.call(URL, object);
    if (scriptOfBlob.has(object)) scriptOfAddress.set(address, scriptOfBlob.get(object));
    return address;
  };
  const NativeWorker = window.Worker;
  window.Worker = function (url, options) {
    const script = scriptOfAddress.get(String(url));
    if (script === undefined) return new NativeWorker(url, options);
    const wrapped = new NativeBlob([...preludes.map((prelude) => prelude + "\n"), script], { type: "text/javascript" });
    return new NativeWorker(createObjectURL.call(URL, wrapped), options);
  };
  window.Worker.prototype = NativeWorker.prototype;

  if (!responsiveness) return;
  // The main thread's responsiveness: a ping through a MessageChannel every 20 ms.
  const pings = [];
  window.__benchPings = pings;
  const ping = new MessageChannel();
  let sentAt = 0;
  ping.port1.onmessage = () => {
    pings.push(performance.now() - sentAt);
    setTimeout(() => { sentAt = performance.now(); ping.port2.postMessage(0); }, 20);
  };
  sentAt = performance.now();
  ping.port2.postMessage(0);

  // The page's own script time on the main thread for each socket message (video routing
  // included), summed.
  window.__benchScriptMs = 0;
  const onmessage = Object.getOwnPropertyDescriptor(WebSocket.prototype, "onmessage");
  Object.defineProperty(WebSocket.prototype, "onmessage", {
    configurable: true,
    get() { return onmessage.get.call(this); },
    set(handler) {
      onmessage.set.call(this, typeof handler !== "function" ? handler : function (event) {
        const start = performance.now();
        try {
          return handler.call(this, event);
        } finally {
          window.__benchScriptMs += performance.now() - start;
        }
      });
    }
  });

  // From a pointer event's time stamp to its "mouse_move" leaving on a socket.
  const inputDelays = [];
  window.__benchInput = inputDelays;
  let lastPointerStamp = null;
  window.addEventListener("mousemove", (event) => { lastPointerStamp = event.timeStamp; }, true);
  const send = WebSocket.prototype.send;
  WebSocket.prototype.send = function (data) {
    if (lastPointerStamp !== null && typeof data === "string" && data.indexOf('"mouse_move"') !== -1) {
      inputDelays.push(performance.now() - lastPointerStamp);
      lastPointerStamp = null;
    }
    return send.apply(this, arguments);
  };
}
