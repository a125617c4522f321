// The session's chat with the person at the remote computer: the drawer, sending, and one bubble
// per "chat_msg_resp". The user's own messages show once the host sends them back. Bubbles stay
// until the page is reloaded.

// Senders whose name begins with this are the user's own side.
var CHAT_OWN_SENDER_PREFIX = "Technician";

function toggleChatDrawer() {
  var fileDrawer = document.getElementById("fileDrawer");
  if (fileDrawer) fileDrawer.classList.remove("open");
  var drawer = document.getElementById("chatDrawer");
  // The drawer is still sliding in from beyond the right edge: a plain focus would scroll the
  // session window sideways to show the field there, and leave it scrolled.
  if (drawer.classList.toggle("open")) document.getElementById("chatInputText").focus({ preventScroll: true });
  else focusDrawerOpener(drawer);
}

function chatSenderName() {
  var name = currentUser && currentUser.name ? String(currentUser.name) : "Admin";
  return CHAT_OWN_SENDER_PREFIX + " (" + name + ")";
}

// Sends the trimmed input; on a closed channel nothing goes and the input keeps its text.
function sendChatMessage() {
  var input = document.getElementById("chatInputText");
  var text = input.value.trim();
  if (!text) return;
  if (!sendInput(activeStreamWS, { type: "chat_msg", sender: chatSenderName(), text: text })) return;
  input.value = "";
}

function handleChatInputKey(e) {
  if (e.key !== "Enter" || e.isComposing) return;
  e.preventDefault();
  sendChatMessage();
}

function chatText(value) {
  return value == null ? "" : String(value);
}

// One bubble per message from the host; sender, time and text go in as text, never as markup.
function appendChatMessage(sender, text, timestamp) {
  if (!sender) return;
  var senderText = chatText(sender);
  var own = senderText.indexOf(CHAT_OWN_SENDER_PREFIX) === 0;

  var bubble = document.createElement("div");
  bubble.className = "chat-bubble " + (own ? "chat-bubble-own" : "chat-bubble-remote");
  var header = document.createElement("div");
  header.className = "chat-bubble-header";
  var who = document.createElement("span");
  who.className = "chat-bubble-sender";
  who.textContent = senderText;
  var when = document.createElement("span");
  when.className = "chat-bubble-time";
  when.textContent = chatText(timestamp);
  header.append(who, when);
  var body = document.createElement("div");
  body.className = "chat-bubble-text";
  body.textContent = chatText(text);
  bubble.append(header, body);

  var list = document.getElementById("chatMessagesContainer");
  list.appendChild(bubble);
  list.scrollTop = list.scrollHeight;
}
