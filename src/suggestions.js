// Clinical reminder rules: the rule table and getClinicalSuggestions(text), the page's one
// global besides the QR library. Until the rules exist, no text gives a reminder.
function getClinicalSuggestions() {
  return [];
}
