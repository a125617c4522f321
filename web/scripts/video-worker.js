// The video worker: it owns the session canvas once the page has handed it over (an
// OffscreenCanvas) and runs one VideoPipeline per session on it, so that decoding and drawing
// never hold up the page's own thread, where input is handled. Started from the page's video code
// block (this file, video-frames.js and video-pipeline.js) by session-video.js. No DOM access.
//
// From the page: {type: "canvas", canvas}; {type: "start", session}; {type: "frame", session,
// kind: "hardware" | "image", bytes: ArrayBuffer}; {type: "close-decoder", session};
// {type: "stop", session}. To the page: {session, report}, the pipeline's reports, and once
// {session: 0, report: {type: "ready", webCodecs}}.

function videoWorkerMain(scope) {
  var canvas = null;
  var pipeline = null;
  var session = 0;

  function startSession(number) {
    if (pipeline) pipeline.stop();
    session = number;
    pipeline = new VideoPipeline(canvas, function (report) {
      scope.postMessage({ session: number, report: report });
    });
  }

  var handlers = {
    canvas: function (msg) {
      canvas = msg.canvas;
      scope.postMessage({ session: 0, report: { type: "ready", webCodecs: typeof VideoDecoder === "function" } });
    },
    start: function (msg) {
      if (canvas) startSession(msg.session);
    },
    frame: function (msg) {
      if (!pipeline || msg.session !== session) return;
      var bytes = new Uint8Array(msg.bytes);
      if (msg.kind === "hardware") pipeline.hardwareFrame(bytes);
      else pipeline.imageFrame(bytes);
    },
    "close-decoder": function (msg) {
      if (pipeline && msg.session === session) pipeline.closeDecoder();
    },
    stop: function (msg) {
      if (!pipeline || msg.session !== session) return;
      pipeline.stop();
      pipeline = null;
    }
  };

  scope.onmessage = function (event) {
    var msg = event.data;
    if (msg && Object.prototype.hasOwnProperty.call(handlers, msg.type)) handlers[msg.type](msg);
  };
}
