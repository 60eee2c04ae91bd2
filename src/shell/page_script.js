// Adapts a server page to the desktop: native notifications, push registration, the path of
// a clicked notification, and off-site links and downloads in the default browser. Runs at
// the start of every top-level document of the server, after the bridge (the app gives it to
// no other site's pages). window.open is the web view's: the app's navigation policy decides
// there whether it becomes a sign-in pop-up or goes to the default browser.
(function () {
  'use strict';

  // The shell's own pages (the Connect page) are left as they are.
  if (location.protocol === 'tarnwick:') return;

  var bridge = window.__TARNWICK__;

  // A bridge that is missing or throws still gives the caller a promise, rejected.
  function invoke(name, args) {
    try {
      return bridge.invoke(name, args);
    } catch (error) {
      return Promise.reject(error);
    }
  }

  function ignore() {}

  function DesktopNotification(title, options) {
    this.title = title ? String(title) : 'tarnwick';
    this.body = options && options.body ? String(options.body) : '';
    this.onclick = null;
    invoke('notify', { title: this.title, body: this.body }).catch(ignore);
  }
  DesktopNotification.prototype.close = function () {};
  DesktopNotification.permission = 'granted';
  DesktopNotification.requestPermission = function (callback) {
    if (callback) callback('granted');
    return Promise.resolve('granted');
  };

  window.Notification = DesktopNotification;
  window.__BRINDLE_DESKTOP__ = true;
  window.tarnwickNative = {
    platform: 'macos',
    requestPush: function () {
      return invoke('request_push', {});
    }
  };

  // The web's Badging API, which WebKitGTK lacks: the count goes to the launcher's icon and
  // the tray item. Arguments are checked as browsers check them, so a page learns of a bad
  // count here as it would there.
  navigator.setAppBadge = function (contents) {
    if (contents === undefined) return invoke('set_badge', { count: null }).then(ignore);
    var count = Number(contents);
    if (!Number.isSafeInteger(count) || count < 0) {
      return Promise.reject(new TypeError('The badge must be a whole number from 0 up.'));
    }
    return invoke('set_badge', { count: count }).then(ignore);
  };
  navigator.clearAppBadge = function () {
    return invoke('set_badge', { count: 0 }).then(ignore);
  };

  // A clicked notification may have left the path of its list; go there once.
  // Compared as the browser writes addresses, so a path it would encode differently does not
  // load the same list a second time; the fragment does not count.
  invoke('take_open_path', {}).then(function (path) {
    if (typeof path !== 'string' || path === '') return;
    var target = new URL(path, location.href);
    if (target.pathname + target.search !== location.pathname + location.search) location.assign(path);
  }).catch(ignore);

  function openOutside(address) {
    invoke('open_external', { url: String(address) }).catch(ignore);
  }

  // A sign-in link (an OAuth or OpenID Connect authorization request, or a SAML request) is
  // for the navigation policy to judge: it stays in the window only when it comes back to
  // this server. Sent out from here, the person would sign in in the browser instead.
  function signInRequest(address) {
    var query = address.searchParams;
    return (query.has('response_type') && query.has('client_id')) || query.has('SAMLRequest');
  }

  // Off-site links and downloads open outside; everything else navigates as usual.
  document.addEventListener('click', function (event) {
    var target = event.target;
    if (!(target instanceof Element)) return;
    var link = target.closest('a[href]');
    if (!link) return;
    var href = typeof link.href === 'string' ? link.href : link.getAttribute('href');
    var address = new URL(href, location.href);
    // A file the page made itself is not on the server: the app offers it in the Save dialog.
    if (link.hasAttribute('download') && (address.protocol === 'blob:' || address.protocol === 'data:')) return;
    // Mail and javascript: links have an opaque origin, which never equals the page's.
    var otherOrigin = address.origin === 'null' || address.origin !== location.origin;
    var download = link.hasAttribute('download') || address.pathname === '/api/export';
    if (otherOrigin && !download && !link.hasAttribute('target') && signInRequest(address)) return;
    if (otherOrigin || download) {
      event.preventDefault();
      openOutside(address.href);
    }
  }, true);
})();
