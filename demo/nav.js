// The header shared by every demo page.
document.currentScript.insertAdjacentHTML("afterend", `
  <header>
    <strong>Orvanel demo</strong>
    <a href="/app/">Home</a>
    <a href="/app/storage.html">Storage</a>
    <a href="/app/theme.html">Theme</a>
    <a href="/app/navigation.html">Navigation</a>
    <a href="/app/work.html">Your work</a>
    <a href="/app/bridge.html">Bridge</a>
  </header>`);
