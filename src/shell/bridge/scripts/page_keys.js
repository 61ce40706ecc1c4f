// The keys and the find bar, in a script world of the program's own: the
// page neither sees these names nor reaches the message handler, and its
// own scripts cannot change what this one calls. Installed by the web view
// in every frame (src/shell/webview/keys_webkit.cpp).
(function () {
  "use strict";
  const handler = window.webkit.messageHandlers.keys;

  // The engine never hands an arrow key back to the window, whatever the
  // page did with it: a press of Alt with an arrow that the user made (never
  // one a script dispatched) and that the page left alone is reported here.
  // Whether the page prevented it is known once every listener has run,
  // which is after this first one: hence the check a turn later.
  window.addEventListener("keydown", (event) => {
    if (!event.isTrusted || !event.altKey) return;
    if (event.key !== "ArrowLeft" && event.key !== "ArrowRight") return;
    setTimeout(() => {
      if (event.defaultPrevented) return;
      handler.postMessage(JSON.stringify({
        key: event.key, alt: event.altKey, ctrl: event.ctrlKey, shift: event.shiftKey, meta: event.metaKey,
      }));
    }, 0);
  }, true);

  // Find selects its matches, which takes the caret out of the page's
  // field; when the bar closes, the field gets its caret back, where it was,
  // so that typing goes on there.
  let kept = null;
  function keep() {
    const element = document.activeElement;
    kept = null;
    if (!element || element === document.body) return;
    if (typeof element.selectionStart === "number") {
      kept = { element, start: element.selectionStart, end: element.selectionEnd,
               direction: element.selectionDirection };
    } else if (element.isContentEditable) {
      const selection = getSelection();
      const ranges = [];
      for (let i = 0; i < selection.rangeCount; i++) ranges.push(selection.getRangeAt(i).cloneRange());
      kept = { element, ranges };
    }
  }
  function giveBack() {
    const was = kept;
    kept = null;
    // The page moved its focus meanwhile: where it is now is the page's choice.
    if (!was || document.activeElement !== was.element) return;
    if (was.ranges) {
      const selection = getSelection();
      selection.removeAllRanges();
      for (const range of was.ranges) selection.addRange(range);
    } else {
      was.element.setSelectionRange(was.start, was.end, was.direction);
    }
  }
  // The engine searches from the selection on; with none, from the top of
  // the page, which is where the bar counts its matches from.
  function fromTop() {
    getSelection().removeAllRanges();
  }
  Object.defineProperty(window, "orvanelFind", { value: Object.freeze({ keep, giveBack, fromTop }) });
})();
