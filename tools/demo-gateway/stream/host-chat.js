'use strict';
// Chat with the person at the remote computer: every message is echoed back with the local
// time, and the remote user answers a moment later with a line that fits what was said.

const REMOTE_USER = 'Dana (demo-host)';
const REPLY_DELAY_MS = 500;

const REPLIES = [
  { when: (t) => /^\s*(hi|hello|hey|good (morning|afternoon|evening))\b/i.test(t), text: 'Hi! I can see you are connected. How can I help?' },
  { when: (t) => t.includes('?'), text: 'Good question, let me check on my side.' },
  { when: (t) => /file/i.test(t), text: 'Got it, I will look for the file in my Downloads folder.' },
  { when: () => true, text: 'OK, thanks!' },
];

const clock = (d = new Date()) => [d.getHours(), d.getMinutes(), d.getSeconds()].map((n) => String(n).padStart(2, '0')).join(':');

const replyTo = (text) => REPLIES.find((r) => r.when(text)).text;

class HostChat {
  /** @param {import('./session').StreamSession} session */
  constructor(session) {
    this.session = session;
    this.timers = new Set();
  }

  say(sender, text) {
    const message = { type: 'chat_msg_resp', sender, text, timestamp: clock() };
    this.session.streams.logChat(this.session.id, { direction: 'out', sender, text, timestamp: message.timestamp });
    this.session.sendJson(message);
  }

  received(m) {
    if (typeof m.text !== 'string') return;
    const sender = typeof m.sender === 'string' ? m.sender : '';
    this.session.streams.logChat(this.session.id, { direction: 'in', sender, text: m.text });
    this.say(sender, m.text);
    const timer = setTimeout(() => {
      this.timers.delete(timer);
      if (!this.session.closed) this.say(REMOTE_USER, replyTo(m.text));
    }, REPLY_DELAY_MS);
    this.timers.add(timer);
  }

  close() {
    for (const t of this.timers) clearTimeout(t);
    this.timers.clear();
  }
}

module.exports = { HostChat, REMOTE_USER, replyTo };
