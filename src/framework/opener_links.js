// The URL opener's click listener on the app's own pages. A primary click that nothing handled
// yet, without Command or Option, on a link that targets a new window (or is Control- or
// Shift-clicked) opens in the default browser when the link's scheme is one that goes outside.
// The app calls this function with those schemes, as the page's URL API writes them
// ("https:"), and with the origin of its own pages.
// A server's pages may not call the opener, so there such a link is left to the engine: it
// becomes a new-window request, which the navigation policy decides as it does window.open.
(function (outsideProtocols, ownOrigin) {
  var bridge = window.__TARNWICK__;
  if (!bridge || location.origin !== ownOrigin) return;
  window.addEventListener('click', function (event) {
    if (event.defaultPrevented || event.button !== 0 || event.metaKey || event.altKey) return;
    var link = event.target instanceof Element ? event.target.closest('a') : null;
    if (!link || !link.href) return;
    var base = document.querySelector('base[target]');
    var target = link.target || (base ? base.target : '');
    if (target !== '_blank' && !event.ctrlKey && !event.shiftKey) return;
    var url;
    try { url = new URL(link.href); } catch (e) { return; }
    if (outsideProtocols.indexOf(url.protocol) < 0) return;
    event.preventDefault();
    bridge.invoke('plugin:opener|open_url', { url: url.href }).catch(function () {});
  });
})
