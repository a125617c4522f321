'use strict';
// The console channel "/api/v1/ws/console": the gateway tells every connected page that the set
// of computers changed, as {"type":"STREAMER_STATUS", ...}. Pages open it without a token, so the
// announcement carries no computer details: the page reloads the list through the REST call,
// which does check the login.

const { WebSocketServer, WebSocket } = require('ws');

class ConsoleChannel {
  constructor(state) {
    this.state = state;
    // Pages send nothing on this channel; anything they do send is read and dropped.
    this.wss = new WebSocketServer({ noServer: true, maxPayload: 4096 });
    this.onStatus = ({ event, streamerId }) => {
      const message = { type: 'STREAMER_STATUS', event };
      if (streamerId) message.streamer_id = streamerId;
      this.broadcast(message);
    };
    state.events.on('streamer-status', this.onStatus);
  }

  handleUpgrade(req, socket, head) {
    this.wss.handleUpgrade(req, socket, head, (ws) => {
      ws.on('error', () => ws.terminate());
    });
  }

  broadcast(message) {
    const text = JSON.stringify(message);
    for (const ws of this.wss.clients) {
      if (ws.readyState === WebSocket.OPEN) ws.send(text);
    }
  }

  get clientCount() {
    return this.wss.clients.size;
  }

  close() {
    this.state.events.off('streamer-status', this.onStatus);
    for (const ws of this.wss.clients) ws.terminate();
    return new Promise((resolve) => this.wss.close(() => resolve()));
  }
}

module.exports = { ConsoleChannel };
