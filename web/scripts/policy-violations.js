// The page's content rules (the Content-Security-Policy it is served with) are told to refuse
// anything the console does not need. Each refusal is written to the developer console as an
// error, so that a rule that blocks something the console does need is seen at once, and the
// tests, which watch the console for this prefix, fail on it.

var POLICY_VIOLATION_PREFIX = "Content rule violation: ";

// The console line for one securitypolicyviolation event: the rule, what it refused and where.
function describePolicyViolation(violation) {
  var where = violation.sourceFile ? " at " + violation.sourceFile + ":" + violation.lineNumber + ":" + violation.columnNumber : "";
  return POLICY_VIOLATION_PREFIX + violation.effectiveDirective + " refused " + (violation.blockedURI || "(no address)") +
    (violation.disposition === "report" ? " (reported only)" : "") + where;
}

function reportPolicyViolation(event) {
  console.error(describePolicyViolation(event));
}
