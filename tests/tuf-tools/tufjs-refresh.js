#!/usr/bin/env node
// The tuf-js client as a second reader: refreshes METADATA_DIR from METADATA_URL and, when a
// target is named, downloads it into TARGET_DIR.
//   node tufjs-refresh.js METADATA_DIR METADATA_URL [TARGET_NAME TARGET_BASE_URL TARGET_DIR]
'use strict';
const { Updater } = require('tuf-js');

async function main() {
  const [metadataDir, metadataUrl, targetName, targetBaseUrl, targetDir] = process.argv.slice(2);
  const updater = new Updater({ metadataDir, metadataBaseUrl: metadataUrl,
    targetDir, targetBaseUrl });
  await updater.refresh();
  if (targetName) {
    const info = await updater.getTargetInfo(targetName);
    if (!info) throw new Error(`target ${targetName} not found`);
    const cached = await updater.findCachedTarget(info);
    console.log(cached || await updater.downloadTarget(info));
  }
}
main().catch((error) => {
  console.error(error.message);
  process.exit(1);
});
