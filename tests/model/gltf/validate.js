// Runs the Khronos glTF validator on each file named: prints every error and
// warning, one line each, and exits 1 when any file has an error (2 when the
// validator itself cannot run). NODE_PATH points at the folder it was installed in.
const fs = require('fs');
let validator;
try {
    validator = require('gltf-validator');
} catch (e) {
    console.error('gltf-validator is not installed: ' + e.message);
    process.exit(2);
}

async function main(files) {
    let failed = false;
    for (const file of files) {
        const report = await validator.validateBytes(new Uint8Array(fs.readFileSync(file)), {uri: file, maxIssues: 0});
        const issues = report.issues;
        for (const m of issues.messages)
            if (m.severity <= 1)
                console.log(`${file}: ${m.severity === 0 ? 'error' : 'warning'} ${m.code} ${m.pointer || ''} ${m.message}`);
        console.log(`${file}: ${issues.numErrors} errors, ${issues.numWarnings} warnings`);
        failed = failed || issues.numErrors > 0;
    }
    process.exit(failed ? 1 : 0);
}

main(process.argv.slice(2)).catch((e) => {
    console.error(String(e));
    process.exit(2);
});
