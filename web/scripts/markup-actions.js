// What the markup's controls do. A control names its action per event in an attribute,
//   <button data-on-click="closeModal modalAddUser">   <input data-on-keydown="submitLoginOnEnter">
// the first word naming an entry of MARKUP_ACTIONS and any further words handed to it as text.
// bindMarkupActions attaches one listener per such attribute to its element at start-up, so the
// page carries no inline handler (the content rules allow no inline script but the page's own
// blocks) and each listener runs exactly where and when the inline handler did: on its element,
// in the same order, so that the account menu's stopPropagation still keeps its clicks from
// the document.

// The events controls name actions for: data-on-<type>.
var MARKUP_EVENT_TYPES = ["click", "dblclick", "keydown", "input", "change", "submit"];

// Each entry is called as (event, element, words). Names are looked up when the event comes,
// as an inline handler did, so a screen's function is the one current at that moment.
var MARKUP_ACTIONS = {
  // Page functions called by name (runPageAction): words are the name and its arguments.
  runPageAction: function (event, element, words) { runPageAction.apply(null, words); },

  // Overlays.
  openModal: function (event, element, words) { openModal(words[0]); },
  closeModal: function (event, element, words) { closeModal(words[0]); },

  // Toolbar, account menu, tabs and status bar.
  toggleStAccountMenu: function (event) { toggleStAccountMenu(event); },
  onAccountTriggerKey: function (event) { onAccountTriggerKey(event); },
  onAccountMenuKey: function (event) { onAccountMenuKey(event); },
  keepClickInMenu: function (event) { event.stopPropagation(); },
  menuSwitchTab: function (event, element, words) { closeStAccountMenu(); switchTab(words[0]); },
  menuOpenGatewaySwitch: function () { closeStAccountMenu(); openGatewaySwitchModal(); },
  menuLogout: function () { closeStAccountMenu(); logout(); },
  switchTab: function (event, element, words) { switchTab(words[0]); },
  selectTab: function (event, element, words) { switchTab(words[0], element); },
  toggleAdminConsoleBar: function () { toggleAdminConsoleBar(); },
  refreshComputerList: function () { refreshComputerList(); },
  followGatewaySwitchLink: function (event) { event.preventDefault(); openGatewaySwitchModal(); },

  // Login and gateway switcher.
  editLoginGateway: function () { editLoginGateway(); },
  submitLogin: function () { submitLogin(); },
  submitLoginOnEnter: function (event) {
    if (event.key === "Enter") { event.preventDefault(); submitLogin(); }
  },
  fillGatewayPreset: function (event, element) { fillGatewayPreset(element.dataset.gateway); },
  applyGatewaySwitch: function () { applyGatewaySwitch(); },
  applyGatewaySwitchOnEnter: function (event) {
    if (event.key === "Enter") { event.preventDefault(); applyGatewaySwitch(); }
  },

  // Computer list.
  onComputerListClick: function (event) { onComputerListClick(event); },
  onComputerListDoubleClick: function (event) { onComputerListDoubleClick(event); },
  onComputerListKey: function (event) { onComputerListKey(event); },
  onComputerDetailClick: function (event) { onComputerDetailClick(event); },

  // Management window.
  onManageWindowKey: function (event) { onManageWindowKey(event); },
  closeRemoteManage: function () { closeRemoteManage(); },
  switchManageTab: function (event, element, words) { switchManageTab(words[0]); },
  loadRemoteSysInfo: function () { loadRemoteSysInfo(); },
  loadRemoteProcesses: function () { loadRemoteProcesses(); },
  loadRemoteServices: function () { loadRemoteServices(); },
  loadRemoteSoftware: function () { loadRemoteSoftware(); },
  filterProcessTable: function () { filterProcessTable(); },
  filterServicesTable: function () { filterServicesTable(); },
  filterSoftwareTable: function () { filterSoftwareTable(); },
  clearRemoteTerminal: function () { clearRemoteTerminal(); },
  onRemoteTerminalKey: function (event) { onRemoteTerminalKey(event); },
  runRemoteTerminalCmd: function () { runRemoteTerminalCmd(); },

  // Session window.
  switchDisplay: function (event, element) { switchDisplay(element.value); },
  setCodecMode: function (event, element) { setCodecMode(element.value); },
  setQualityMode: function (event, element) { setQualityMode(element.value); },
  setViewportScale: function (event, element) { setViewportScale(element.value); },
  sendSpecialKey: function (event, element) { sendSpecialKey(element.value); },
  takeSessionScreenshot: function () { takeSessionScreenshot(); },
  toggleWebRecording: function () { toggleWebRecording(); },
  toggleCaptureKeys: function () { toggleCaptureKeys(); },
  toggleViewOnlyMode: function () { toggleViewOnlyMode(); },
  toggleBlankScreen: function () { toggleBlankScreen(); },
  lockRemoteHost: function () { lockRemoteHost(); },
  rebootCurrentHost: function () { rebootCurrentHost(); },
  toggleFullscreen: function () { toggleFullscreen(); },
  disconnectSession: function () { disconnectSession(); },
  reconnectSession: function () { reconnectSession(); },

  // Chat and file drawers.
  toggleChatDrawer: function () { toggleChatDrawer(); },
  handleChatInputKey: function (event) { handleChatInputKey(event); },
  sendChatMessage: function () { sendChatMessage(); },
  toggleFileDrawer: function () { toggleFileDrawer(); },
  browseLocalParentDir: function () { browseLocalParentDir(); },
  refreshLocalDir: function () { refreshLocalDir(); },
  uploadSelectedFile: function () { uploadSelectedFile(); },
  browseParentDir: function () { browseParentDir(); },
  refreshCurrentDir: function () { refreshCurrentDir(); },
  onDrawerPathKey: function (event, element, words) { onDrawerPathKey(event, words[0]); },
  cancelRunningTransfer: function () { cancelRunningTransfer(); },

  // Users, policies and the privacy banner.
  loadUsers: function () { loadUsers(); },
  submitCreateUser: function () { submitCreateUser(); },
  submitCreateUserForm: function (event) { event.preventDefault(); submitCreateUser(); },
  submitCreateGroup: function () { submitCreateGroup(); },
  submitCreateGroupForm: function (event) { event.preventDefault(); submitCreateGroup(); },
  savePolicySettings: function (event, element, words) { savePolicySettings(words[0]); },
  resetPrivacyBannerDefaults: function () { resetPrivacyBannerDefaults(); },
  savePrivacyBannerConfig: function () { savePrivacyBannerConfig(); },
  handlePrivacyImageUpload: function (event, element) { handlePrivacyImageUpload(element); },
  clearPrivacyImage: function () { clearPrivacyImage(); },
  updatePrivacyPreview: function () { updatePrivacyPreview(); },
  mirrorPrivacyColor: function (event, element, words) { mirrorPrivacyColor(words[0], words[1]); },

  // Sessions, recordings and the player.
  loadSessions: function () { loadSessions(); },
  deleteAllSessionRecordings: function () { deleteAllSessionRecordings(); },
  togglePlayback: function () { togglePlayback(); },
  scrubPlayback: function (event, element) { scrubPlayback(element.value); },
  setPlaybackSpeed: function (event, element) { setPlaybackSpeed(element.value); },
  deleteCurrentPlaybackRecording: function () { deleteCurrentPlaybackRecording(); },
  closePlaybackModal: function () { closePlaybackModal(); },

  // Status, audit and deployment.
  loadSystemStatus: function () { loadSystemStatus(); },
  runSTUNProbe: function () { runSTUNProbe(); },
  loadAuditLogs: function () { loadAuditLogs(); },
  openSyslogConfig: function () { openSyslogConfig(); },
  exportSyslog: function () { exportSyslog(); },
  saveSyslogConfig: function () { saveSyslogConfig(); },
  copyInstallCommand: function (event, element, words) { copyInstallCommand(words[0]); }
};

// Attaches the listener every data-on-<type> attribute under `root` asks for. A name that is
// not in the table is a fault of the page itself, so it is thrown rather than left to a click
// that does nothing.
function bindMarkupActions(root) {
  MARKUP_EVENT_TYPES.forEach(function (type) {
    var attribute = "data-on-" + type;
    root.querySelectorAll("[" + attribute + "]").forEach(function (element) {
      var words = element.getAttribute(attribute).trim().split(/\s+/);
      var name = words.shift();
      if (!Object.prototype.hasOwnProperty.call(MARKUP_ACTIONS, name)) {
        throw new Error("No page action named " + name + " for " + attribute);
      }
      element.addEventListener(type, function (event) { MARKUP_ACTIONS[name](event, element, words); });
    });
  });
}
