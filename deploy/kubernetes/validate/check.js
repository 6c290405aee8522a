// Checks the manifests of deploy/kubernetes offline: every document against the Kubernetes
// API's JSON schema (the models of the kubernetes-models package), then the contract between
// the bench Job and the merge Job. Prints one line per document and exits non-zero on the
// first fault.
//   node check.js [folder]   (default: the folder above this one)
"use strict";
const fs = require("fs");
const path = require("path");
const YAML = require("yaml");

const dir = path.resolve(process.argv[2] || path.join(__dirname, ".."));

function fail(msg) {
  console.error("manifest check: " + msg);
  process.exit(1);
}

// The model class of a document: "batch/v1" Job -> require("kubernetes-models/batch/v1").Job.
function modelOf(doc, file) {
  if (typeof doc.apiVersion !== "string" || typeof doc.kind !== "string") {
    fail(`${file}: a document without apiVersion or kind`);
  }
  let mod;
  try {
    mod = require(`kubernetes-models/${doc.apiVersion}`);
  } catch (e) {
    fail(`${file}: unknown apiVersion ${doc.apiVersion}`);
  }
  const Model = mod[doc.kind];
  if (typeof Model !== "function") fail(`${file}: unknown kind ${doc.kind} in ${doc.apiVersion}`);
  return Model;
}

function validate(doc, file) {
  const Model = modelOf(doc, file);
  try {
    new Model(doc).validate();
  } catch (e) {
    return e.message;
  }
  return "";
}

const docs = [];
for (const name of fs.readdirSync(dir).filter((n) => n.endsWith(".yaml")).sort()) {
  const text = fs.readFileSync(path.join(dir, name), "utf8");
  for (const d of YAML.parseAllDocuments(text)) {
    if (d.errors.length > 0) fail(`${name}: ${d.errors[0].message}`);
    const doc = d.toJS();
    if (doc === null) continue;
    const err = validate(doc, name);
    if (err) fail(`${name}: ${doc.kind} ${doc.metadata && doc.metadata.name}: ${err}`);
    console.log(`ok ${name}: ${doc.apiVersion} ${doc.kind} ${doc.metadata.name}`);
    docs.push({ name, doc });
  }
}
if (docs.length === 0) fail(`no manifests in ${dir}`);

// The checker itself must catch a broken document, or a pass would mean nothing.
{
  const job = docs.find((d) => d.doc.kind === "Job");
  if (!job) fail("no Job among the manifests");
  const broken = JSON.parse(JSON.stringify(job.doc));
  broken.spec.completions = "four";
  broken.spec.template.spec.containers[0].name = undefined;
  if (!validate(broken, "self-check")) fail("the schema accepted a broken Job");
}

// The contract of a sharded run.
function find(kind, name) {
  const d = docs.find((x) => x.doc.kind === kind && x.doc.metadata.name === name);
  if (!d) fail(`no ${kind} ${name}`);
  return d.doc;
}
const bench = find("Job", "chainperf-bench");
const merge = find("Job", "chainperf-merge");
const run = find("ConfigMap", "chainperf-run");
find("PersistentVolumeClaim", "chainperf-results");

const spec = bench.spec;
if (spec.completionMode !== "Indexed") fail("chainperf-bench: completionMode is not Indexed");
if (spec.completions !== spec.parallelism) {
  fail("chainperf-bench: completions and parallelism differ: the shards would not start together");
}
const args = spec.template.spec.containers[0].args;
const flag = (name) => {
  const a = args.find((x) => x.startsWith(`--${name}=`));
  return a === undefined ? undefined : a.slice(name.length + 3);
};
if (args[1] !== "bench") fail("chainperf-bench: the container does not run bench");
if (flag("shard") !== `auto/${spec.completions}`) {
  fail(`chainperf-bench: --shard is ${flag("shard")}, not auto/${spec.completions}`);
}
if (flag("start-at") !== "$(START_AT)") fail("chainperf-bench: --start-at is not $(START_AT)");
if (flag("report") !== "/results/shard-$(JOB_COMPLETION_INDEX).json") {
  fail("chainperf-bench: --report is not /results/shard-$(JOB_COMPLETION_INDEX).json");
}
if (!("start-at" in run.data) || !("node" in run.data)) fail("chainperf-run: no node or start-at");
const claim = (job) =>
  job.spec.template.spec.volumes.find((v) => v.name === "results").persistentVolumeClaim.claimName;
if (claim(bench) !== claim(merge)) fail("the bench and merge Jobs use different result volumes");
const mergeArgs = merge.spec.template.spec.containers[0].args.join(" ");
if (!/chainperf merge \/results\/shard-\*\.json/.test(mergeArgs)) {
  fail("chainperf-merge does not merge /results/shard-*.json");
}
if (!/--threshold/.test(mergeArgs)) fail("chainperf-merge judges no threshold");
console.log(`ok contract: ${spec.completions} shards, reports merged from ${claim(bench)}`);
