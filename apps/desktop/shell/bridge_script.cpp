/*
 * Holds the JavaScript that gives the page its link to the shell. invoke() posts a name and
 * arguments to the WebKit message handler and returns a promise whose rejections are Error
 * objects. listen() and unlisten() keep a map from event name to handlers by id and tell the shell
 * through invoke(); __deliver takes batches of [event, payload] pairs and calls the handlers found
 * in that map.
 */
#include "apps/desktop/shell/bridge_script.hpp"

namespace velmora {

// The view points at a static literal, so it stays valid for the whole run.
std::string_view bridge_script() {
  // The script stops early if window.__VELMORA__ exists, so a second injection keeps the
  // registered handlers. deliver() copies the handler list first, so a handler may unlisten while
  // the batch runs, and one that throws is logged without holding up the rest. If listen() is
  // refused, its handler is taken out again. On a drag region the first press (detail 1) asks for
  // dragging and the second (detail 2) for the maximise toggle.
  static constexpr std::string_view script = R"JS(
(function () {
  'use strict';
  if (window.__VELMORA__ || window.top !== window) return;
  var channel = window.webkit && window.webkit.messageHandlers &&
      window.webkit.messageHandlers.velmora;
  if (!channel) return;
  var listeners = new Map();
  var nextId = 1;

  function asError(reason) {
    return reason instanceof Error ? reason : new Error(String(reason));
  }
  function invoke(name, args) {
    var request = { name: String(name), args: args === undefined || args === null ? {} : args };
    return channel.postMessage(request).catch(function (reason) { throw asError(reason); });
  }
  // The handler is in place before the shell hears of it, so an event the
  // shell sends in answer to the listen request already finds it.
  function listen(event, handler) {
    var id = nextId++;
    var handlers = listeners.get(event);
    if (!handlers) { handlers = new Map(); listeners.set(event, handlers); }
    handlers.set(id, handler);
    return invoke('event:listen', { event: String(event) }).then(function () {
      return id;
    }, function (error) {
      handlers.delete(id);
      if (handlers.size === 0 && listeners.get(event) === handlers) listeners.delete(event);
      throw error;
    });
  }
  function unlisten(event, id) {
    var handlers = listeners.get(event);
    if (!handlers || !handlers.delete(id)) return;
    if (handlers.size === 0) listeners.delete(event);
    invoke('event:unlisten', { event: String(event), id: id }).catch(function () {});
  }
  function deliver(batch) {
    for (var i = 0; i < batch.length; i++) {
      var handlers = listeners.get(batch[i][0]);
      if (!handlers) continue;
      var list = Array.from(handlers.values());
      for (var j = 0; j < list.length; j++) {
        try { list[j](batch[i][1]); } catch (error) { console.error(error); }
      }
    }
  }
  var dragAttribute = 'data-velmora-drag-region';
  Object.defineProperty(window, '__VELMORA__', {
    value: Object.freeze({
      invoke: invoke, listen: listen, unlisten: unlisten,
      dragRegionAttribute: dragAttribute, __deliver: deliver
    }),
    writable: false, configurable: false, enumerable: false
  });

  // A primary press on a drag region moves the window; a double press
  // toggles maximise. Controls inside the region keep their clicks.
  document.addEventListener('mousedown', function (event) {
    if (event.button !== 0 || !(event.target instanceof Element)) return;
    var region = event.target.closest('[' + dragAttribute + ']');
    if (!region || region.getAttribute(dragAttribute) === 'false') return;
    var control = event.target.closest('button, input, textarea, select, a, [contenteditable]');
    if (control && region.contains(control)) return;
    event.preventDefault();
    var operation = event.detail === 2 ? 'window:toggle_maximize' : 'window:start_dragging';
    invoke(operation).catch(function () {});
  }, true);
})();
)JS";
  return script;
}

}  // namespace velmora
