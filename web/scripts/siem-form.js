// The SIEM forwarding form (modalSyslogConfig). The gateway offers no call to store or apply
// forwarding settings, so the form keeps them for this window only and says so; nothing is sent.

function openSyslogConfig() {
  openModal("modalSyslogConfig");
  document.getElementById("syslogHost").focus();
}

function saveSyslogConfig() {
  var host = document.getElementById("syslogHost").value;
  closeModal("modalSyslogConfig");
  showToast("SIEM settings for " + host + " kept in this window only: the gateway does not forward audit events yet", "info");
}
