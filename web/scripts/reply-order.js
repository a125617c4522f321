// Replies that answer out of order. No DOM access.
//
// Several loads write the same figure (the list and the status both write the status bar's
// computer count) and a load can be sent again before its last reply arrived (a poll and a
// console-channel event). Each load takes a ticket when it sends its request; what it shows is
// kept only while no reply to a later request has been shown in the same place.

var lastRequestTicket = 0;

function takeRequestTicket() {
  lastRequestTicket += 1;
  return lastRequestTicket;
}

// One place on the page that replies are shown in. `show(ticket)` answers whether a reply to
// that request may still be shown there, and if so records it as the newest shown; `newest()`
// is that ticket.
function newShownOrder() {
  var newestShown = 0;
  return {
    show: function (ticket) {
      if (ticket < newestShown) return false;
      newestShown = ticket;
      return true;
    },
    newest: function () { return newestShown; }
  };
}
