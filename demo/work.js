// Downloads of the page's own making, and the text the page guards.
const save = (name, text) => {
  const link = document.createElement("a");
  link.href = URL.createObjectURL(new Blob([text], { type: "text/plain" }));
  link.download = name;
  link.click();
};
document.getElementById("export").addEventListener("click", () => {
  save("session.txt", `Exported at ${new Date().toISOString()}\n`);
});
// Two seconds on, the click that asked for it no longer counts.
document.getElementById("later").addEventListener("click", () => {
  setTimeout(() => save("unasked.txt", "A file the page saved on its own.\n"), 2000);
});
window.addEventListener("beforeunload", (event) => {
  if (!document.getElementById("draft").value) return;
  event.preventDefault();
  event.returnValue = "";
});
