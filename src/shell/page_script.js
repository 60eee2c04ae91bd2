// Adapts a server page to the desktop: native notifications, push registration, the path of
// a clicked notification, and off-site links, new windows and downloads in the default
// browser. Runs at the start of every top-level document, after the bridge.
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

  // No second window: whatever the page opens goes to the default browser.
  window.open = function (address) {
    if (address) openOutside(new URL(address, location.href).href);
    return null;
  };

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
    if (otherOrigin || download) {
      event.preventDefault();
      openOutside(address.href);
    }
  }, true);
})();
