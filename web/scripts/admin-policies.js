// The policies tab's permission rule: the one rule that binds the default user group to the
// default computers. Every change of a control writes the whole rule back. Session screens read
// the polAudio and polClipboard switches by id when they need the current policy.

var POLICY_FILE_DIRECTIONS = ["both", "download", "upload", "disabled"];
var POLICY_DEFAULT_DURATION_MIN = 120;
// Switch id -> the rule's key.
var POLICY_SWITCHES = {
  polClipboard: "allow_clipboard",
  polAudio: "allow_audio",
  polRecording: "allow_recording",
  polWatermark: "enforce_watermark"
};

async function loadPolicies() {
  try {
    var res = await fetch("/api/v1/policies", { headers: gatewayHeaders() });
    if (!res.ok) throw new Error("HTTP " + res.status);
    var list = await res.json();
    if (list !== null && !Array.isArray(list)) throw new Error("the reply is not a list of rules");
    if (list && list.length) {
      var rule = list[0];
      if (rule === null || typeof rule !== "object" || Array.isArray(rule)) throw new Error("the first rule is not a record");
      fillPolicyControls(rule);
    }
  } catch (e) {
    console.error("Policies error:", e);
  }
  await loadPrivacyBannerConfig();
}

function fillPolicyControls(rule) {
  showPolicyDirection(textOf(rule.file_direction));
  var duration = rule.max_duration_min;
  document.getElementById("polMaxDuration").value = duration === undefined || duration === null ? String(POLICY_DEFAULT_DURATION_MIN) : textOf(duration);
  for (var id in POLICY_SWITCHES) document.getElementById(id).checked = rule[POLICY_SWITCHES[id]] === true;
  updateRecordingBadge(rule.allow_recording === true);
}

var POLICY_OTHER_DIRECTION_ID = "polFileDirectionOther";

// An empty direction shows as the default. One this console does not know is shown as it is, in an
// option of its own, and so written back unchanged unless the user picks another: showing it as
// "both" would widen file access at the next save of any control.
function showPolicyDirection(direction) {
  var select = document.getElementById("polFileDirection");
  var other = document.getElementById(POLICY_OTHER_DIRECTION_ID);
  if (!direction || POLICY_FILE_DIRECTIONS.indexOf(direction) !== -1) {
    if (other) other.remove();
    select.value = direction || "both";
    return;
  }
  if (!other) {
    other = document.createElement("option");
    other.id = POLICY_OTHER_DIRECTION_ID;
    select.appendChild(other);
  }
  other.value = direction;
  other.textContent = direction + " (set on the gateway)";
  select.value = direction;
}

function updateRecordingBadge(enabled) {
  var badge = document.getElementById("polRecordingBadge");
  badge.textContent = enabled ? "ACTIVE" : "DISABLED";
  badge.className = "badge " + (enabled ? "badge-online" : "badge-offline");
}

// Minutes as a decimal integer; text that does not read as one (an emptied field) is 0.
function policyDurationOf(text) {
  var minutes = parseInt(text, 10);
  return isNaN(minutes) ? 0 : minutes;
}

function policyRuleFromControls() {
  var rule = {
    id: 1,
    user_group_id: 1,
    streamer_group_id: 1,
    file_direction: document.getElementById("polFileDirection").value,
    max_duration_min: policyDurationOf(document.getElementById("polMaxDuration").value)
  };
  for (var id in POLICY_SWITCHES) rule[POLICY_SWITCHES[id]] = document.getElementById(id).checked;
  return rule;
}

async function savePolicySettings(changedField) {
  var recording = document.getElementById("polRecording").checked;
  updateRecordingBadge(recording);
  try {
    var res = await fetch("/api/v1/policies", {
      method: "POST",
      headers: gatewayHeaders({ "Content-Type": "application/json" }),
      body: JSON.stringify(policyRuleFromControls())
    });
    if (!res.ok) {
      showToast("Failed to update policies", "error");
      return;
    }
  } catch (e) {
    showToast(e.message, "error");
    return;
  }
  if (changedField !== "recording") {
    showToast("Access policies updated and enforced across all relays!");
  } else if (recording) {
    showToast("🔴 Automated Session Recording ENABLED (7-day auto-retention)");
  } else {
    showToast("⏹ Automated Session Recording DISABLED — sessions will not be recorded");
  }
}
