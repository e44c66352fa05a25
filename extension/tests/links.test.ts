// @vitest-environment jsdom
import { beforeEach, describe, expect, it } from "vitest";
import { batchAddresses, batchRequest, collectLinksInPage, pageOnlyLinks } from "../src/background/links";

// The script "Download all links" runs in the clicked frame, then the
// background's filter: http(s) only, first occurrence, page order.
const page = `
  <p id="one">Files: <a href="/a.zip">a</a> <a href="https://mirror.test/b.iso">b</a>
    <a href="mailto:me@site.test">mail</a></p>
  <p id="two"><a href="/a.zip#again">a again</a> <a href="javascript:void(0)">js</a>
    <video src="/clip.mp4"></video><audio><source src="media/song.ogg"></audio>
    <a href="http://[bad">broken</a></p>`;

beforeEach(() => {
  document.body.innerHTML = page;
  window.getSelection()!.removeAllRanges();
});

const select = (from: Node, to: Node) => {
  const range = document.createRange();
  range.setStartBefore(from);
  range.setEndAfter(to);
  window.getSelection()!.addRange(range);
};

describe("the links of a page", () => {
  it("takes every anchor and media source when nothing is selected", () => {
    expect(batchAddresses(collectLinksInPage())).toEqual([
      "http://localhost:3000/a.zip",
      "https://mirror.test/b.iso",
      "http://localhost:3000/clip.mp4",
      "http://localhost:3000/media/song.ogg",
    ]);
  });

  it("takes only the selection's links, resolved against the page", () => {
    select(document.getElementById("two")!, document.getElementById("two")!);
    expect(batchAddresses(collectLinksInPage())).toEqual([
      "http://localhost:3000/a.zip",
      "http://localhost:3000/clip.mp4",
      "http://localhost:3000/media/song.ogg",
    ]);
  });

  // The program can fetch neither a data: address (the file is in it) nor a
  // javascript: one: they are counted among the links left out, each once.
  it("counts the links only the page can open", () => {
    document.body.insertAdjacentHTML("beforeend", '<a href="data:text/plain,hi" download>note</a> <a href="javascript:void(0)">again</a>');
    expect(pageOnlyLinks(collectLinksInPage())).toBe(2);
  });

  it("takes the link a selection lies inside", () => {
    const anchor = document.querySelector('a[href="https://mirror.test/b.iso"]')!;
    const range = document.createRange();
    range.setStart(anchor.firstChild!, 0);
    range.setEnd(anchor.firstChild!, 1);
    window.getSelection()!.addRange(range);
    expect(batchAddresses(collectLinksInPage())).toEqual(["https://mirror.test/b.iso"]);
  });
});

// "Download all links" hands each link over with the Cookie the browser
// would send it and the page's address, as one link goes.
describe("the batch hand-over", () => {
  const jar: Record<string, string> = {
    "https://shop.test/files/a.bin": "session=1",
    "https://cdn.test/b.bin": "edge=2; session=1",
  };
  const cookieOf = async (url: string) => jar[url];

  it("sends each link's cookie in the order of the links, and the page", async () => {
    const urls = ["https://shop.test/files/a.bin", "https://open.test/c.bin", "https://cdn.test/b.bin"];
    expect(await batchRequest(urls, "https://shop.test/files.html", cookieOf)).toEqual({
      urls,
      referrer: "https://shop.test/files.html",
      cookies: ["session=1", null, "edge=2; session=1"],
    });
  });

  it("leaves out what it does not have; a failed cookie read counts as none", async () => {
    const failing = async (url: string) => {
      if (url.includes("a.bin")) throw new Error("no access");
      return undefined;
    };
    expect(await batchRequest(["https://shop.test/files/a.bin", "https://x.test/y"], undefined, failing)).toEqual({
      urls: ["https://shop.test/files/a.bin", "https://x.test/y"],
    });
  });
});
