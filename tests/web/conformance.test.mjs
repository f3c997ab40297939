// The seam's conformance cases compiled against the web backend, run in headless Chromium on a
// test page of their own; the cases' own report comes through the console.
import assert from "node:assert/strict";
import path from "node:path";
import { test } from "node:test";

import * as web from "./harness.mjs";

const skip = web.findChromium() ? false : "Chromium is not installed (Debian: chromium); the page is not tested";
if (skip) {
    console.log(`web tests skipped: ${skip}`);
}

test("the seam's promises hold on the web backend", { skip }, async () => {
    const server = await web.serve(path.join(web.build, "conformance"));
    const browser = await web.launch();
    try {
        const page = await browser.newPage();
        const lines = [];
        let exit = null;
        page.on("console", (m) => {
            const text = m.text();
            lines.push(text);
            const found = text.match(/^conformance exit (\d+)/);
            if (found) {
                exit = Number(found[1]);
            }
        });
        page.on("pageerror", (e) => lines.push(`page error: ${e.message}`));
        await page.goto(server.url);
        await web.waitFor("the cases' end", () => exit !== null, 240000);
        const report = lines.filter((l) => /^\[ *(OK|FAILED|PASSED|RUN) *\]|^with the server|Failure|error/.test(l));
        console.log(report.join("\n"));
        assert.equal(exit, 0, lines.join("\n"));
    } finally {
        await browser.close();
        await server.stop();
    }
});
