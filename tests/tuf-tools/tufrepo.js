#!/usr/bin/env node
// Builds and changes signed TUF test repositories with the independent @tufjs/models
// implementation, so that our client is checked against somebody else's signer.
//
//   node tufrepo.js DIR '[{"op": "init"}, {"op": "target", "path": "a.txt", "content": "x"},
//                         {"op": "publish"}]'
//
// The repository lives in DIR/metadata and DIR/targets; DIR/root.json is the trusted root to
// provision (version 1); DIR/.state keeps the keys and unsigned documents between calls.
'use strict';

const crypto = require('crypto');
const fs = require('fs');
const path = require('path');
const { canonicalize } = require('@tufjs/canonical-json');
const {
  Metadata, Root, Timestamp, Snapshot, Targets, MetaFile, TargetFile, Key, Signature,
} = require('@tufjs/models');
const { Role, DelegatedRole } = require('@tufjs/models/dist/role');
const { Delegations } = require('@tufjs/models/dist/delegations');

const [dir, opsText] = process.argv.slice(2);
// "@FILE" reads the operations from FILE, for lists longer than a command line takes.
const ops = JSON.parse(opsText.startsWith('@') ? fs.readFileSync(opsText.slice(1), 'utf8') : opsText);
const stateFile = path.join(dir, '.state', 'state.json');
const metaDir = path.join(dir, 'metadata');
const targetsDir = path.join(dir, 'targets');

function load() {
  return fs.existsSync(stateFile) ? JSON.parse(fs.readFileSync(stateFile, 'utf8')) : null;
}
function save(state) {
  fs.mkdirSync(path.dirname(stateFile), { recursive: true });
  fs.writeFileSync(stateFile, JSON.stringify(state));
}
function expiry(value) {
  // A number is days from now (negative: already expired); a string is taken as it is.
  if (typeof value === 'string') return value;
  const days = value === undefined ? 365 : value;
  return new Date(Date.now() + days * 86400e3).toISOString().replace(/\.\d{3}Z$/, 'Z');
}

function newKey(type) {
  let pair;
  let scheme;
  let pub;
  if (type === 'ed25519') {
    pair = crypto.generateKeyPairSync('ed25519');
    scheme = 'ed25519';
    pub = pair.publicKey.export({ format: 'der', type: 'spki' }).subarray(-32).toString('hex');
  } else if (type === 'ecdsa') {
    pair = crypto.generateKeyPairSync('ec', { namedCurve: 'prime256v1' });
    scheme = 'ecdsa-sha2-nistp256';
    pub = pair.publicKey.export({ format: 'pem', type: 'spki' });
  } else if (type === 'rsa') {
    pair = crypto.generateKeyPairSync('rsa', { modulusLength: 2048 });
    scheme = 'rsassa-pss-sha256';
    pub = pair.publicKey.export({ format: 'pem', type: 'spki' });
  } else {
    throw new Error(`unknown key type ${type}`);
  }
  const json = { keytype: type, scheme, keyval: { public: pub } };
  return {
    type,
    json,
    keyid: crypto.createHash('sha256').update(canonicalize(json)).digest('hex'),
    private: pair.privateKey.export({ format: 'pem', type: 'pkcs8' }),
  };
}

function tufKey(key) {
  return new Key({ keyID: key.keyid, keyType: key.json.keytype, scheme: key.json.scheme,
    keyVal: key.json.keyval });
}

function signer(key) {
  return (data) => {
    let sig;
    if (key.type === 'ed25519') sig = crypto.sign(null, data, key.private);
    else if (key.type === 'ecdsa') sig = crypto.sign('sha256', data, key.private);
    else {
      sig = crypto.sign('sha256', data, { key: key.private,
        padding: crypto.constants.RSA_PKCS1_PSS_PADDING,
        saltLength: crypto.constants.RSA_PSS_SALTLEN_DIGEST });
    }
    return new Signature({ keyID: key.keyid, sig: sig.toString('hex') });
  };
}

function write(file, metadata, state) {
  const text = state.compact ? JSON.stringify(metadata.toJSON())
    : JSON.stringify(metadata.toJSON(), null, 2);
  fs.mkdirSync(path.dirname(file), { recursive: true });
  fs.writeFileSync(file, text);
  return Buffer.from(text);
}

function sign(signed, keyNames, state) {
  const metadata = new Metadata(signed);
  for (const name of keyNames) metadata.sign(signer(state.keys[name]), true);
  return metadata;
}

function rootSigned(state) {
  const keys = {};
  const roles = {};
  for (const [role, names] of Object.entries(state.root.roles)) {
    for (const name of names) keys[state.keys[name].keyid] = tufKey(state.keys[name]);
    roles[role] = new Role({ keyIDs: names.map((n) => state.keys[n].keyid),
      threshold: state.root.thresholds[role] || 1 });
  }
  return new Root({ version: state.root.version, expires: expiry(state.root.expires),
    keys, roles, consistentSnapshot: state.consistent, specVersion: '1.0.31' });
}

function publishRoot(state, signWith) {
  const metadata = sign(rootSigned(state), signWith, state);
  write(path.join(metaDir, `${state.root.version}.root.json`), metadata, state);
  write(path.join(metaDir, 'root.json'), metadata, state);
  return metadata;
}

function targetsSigned(state, role) {
  const entry = state.targets[role];
  const targets = {};
  for (const [p, t] of Object.entries(entry.targets)) {
    targets[p] = new TargetFile({ path: p, length: t.length, hashes: t.hashes });
  }
  let delegations;
  if (entry.delegations.length > 0) {
    const keys = {};
    const roles = {};
    for (const d of entry.delegations) {
      for (const name of d.keys) keys[state.keys[name].keyid] = tufKey(state.keys[name]);
      roles[d.name] = new DelegatedRole({ name: d.name, keyIDs: d.keys.map((n) => state.keys[n].keyid),
        threshold: d.threshold || 1, terminating: !!d.terminating, paths: d.paths,
        pathHashPrefixes: d.hashPrefixes });
    }
    delegations = new Delegations({ keys, roles });
  }
  return new Targets({ version: entry.version, expires: expiry(entry.expires), targets,
    delegations, specVersion: '1.0.31' });
}

function metaFile(version, bytes, withDetails) {
  if (!withDetails) return new MetaFile({ version });
  return new MetaFile({ version, length: bytes.length,
    hashes: { sha256: crypto.createHash('sha256').update(bytes).digest('hex') } });
}

const handlers = {
  init(state, op) {
    const type = op.keyType || 'ed25519';
    state = { keys: {}, consistent: op.consistent !== false, compact: !!op.compact,
      root: { version: 1, roles: {}, thresholds: {}, expires: op.expires },
      targets: {}, snapshot: { version: 0 }, timestamp: { version: 0 }, published: {} };
    for (const role of ['root', 'timestamp', 'snapshot', 'targets']) {
      const count = (op.keysPerRole && op.keysPerRole[role]) || 1;
      state.root.roles[role] = [];
      for (let i = 1; i <= count; i++) {
        state.keys[`${role}${i}`] = newKey(type);
        state.root.roles[role].push(`${role}${i}`);
      }
      state.root.thresholds[role] = (op.thresholds && op.thresholds[role]) || 1;
    }
    state.targets.targets = { version: 0, targets: {}, delegations: [] };
    fs.mkdirSync(targetsDir, { recursive: true });
    const root = publishRoot(state, state.root.roles.root);
    write(path.join(dir, 'root.json'), root, state);
    return state;
  },
  key(state, op) {
    state.keys[op.name] = newKey(op.keyType || 'ed25519');
    return state;
  },
  target(state, op) {
    const content = op.file ? fs.readFileSync(op.file) : Buffer.from(op.content || '');
    const digest = crypto.createHash('sha256').update(content).digest('hex');
    const role = op.role || 'targets';
    state.targets[role].targets[op.path] = {
      length: op.length !== undefined ? op.length : content.length,
      hashes: op.hashes || { sha256: digest },
    };
    if (!op.unlisted) {
      const plain = path.join(targetsDir, op.path);
      fs.mkdirSync(path.dirname(plain), { recursive: true });
      fs.writeFileSync(plain, content);
      fs.writeFileSync(path.join(path.dirname(plain), `${digest}.${path.basename(plain)}`), content);
    }
    return state;
  },
  delegate(state, op) {
    const from = op.from || 'targets';
    state.targets[from].delegations.push(op);
    state.targets[op.name] = { version: 0, targets: {}, delegations: [] };
    return state;
  },
  root(state, op) {
    const oldSigners = state.root.roles.root;
    state.root.version += 1;
    if (op.roles) Object.assign(state.root.roles, op.roles);
    if (op.thresholds) Object.assign(state.root.thresholds, op.thresholds);
    if (op.expires !== undefined) state.root.expires = op.expires;
    const signWith = op.signWith || [...new Set([...oldSigners, ...state.root.roles.root])];
    const saved = state.root.version;
    if (op.version) state.root.version = op.version;
    publishRoot(state, signWith);
    state.root.version = saved;
    return state;
  },
  publish(state, op) {
    const versions = op.versions || {};
    const expires = op.expires || {};
    const signWith = op.signWith || {};
    const roles = op.roles || Object.keys(state.targets);
    const bytes = {};
    for (const role of roles) {
      const entry = state.targets[role];
      entry.version = versions[role] || entry.version + 1;
      if (expires[role] !== undefined) entry.expires = expires[role];
      const keys = signWith[role] || (role === 'targets' ? state.root.roles.targets
        : state.targets[Object.keys(state.targets).find((r) =>
          state.targets[r].delegations.some((d) => d.name === role))].delegations
          .find((d) => d.name === role).keys);
      const metadata = sign(targetsSigned(state, role), keys, state);
      const name = encodeURIComponent(role);
      bytes[role] = write(path.join(metaDir, `${entry.version}.${name}.json`), metadata, state);
      write(path.join(metaDir, `${name}.json`), metadata, state);
      state.published[role] = { version: entry.version, bytes: bytes[role].toString('base64') };
    }
    const meta = {};
    for (const [role, info] of Object.entries(state.published)) {
      meta[`${role}.json`] = metaFile(info.version, Buffer.from(info.bytes, 'base64'),
        !!op.snapshotDetails);
    }
    state.snapshot.version = versions.snapshot || state.snapshot.version + 1;
    const snapshot = sign(new Snapshot({ version: state.snapshot.version,
      expires: expiry(expires.snapshot), meta, specVersion: '1.0.31' }),
    signWith.snapshot || state.root.roles.snapshot, state);
    const snapshotBytes = write(path.join(metaDir, `${state.snapshot.version}.snapshot.json`),
      snapshot, state);
    write(path.join(metaDir, 'snapshot.json'), snapshot, state);
    state.timestamp.version = versions.timestamp || state.timestamp.version + 1;
    const timestamp = sign(new Timestamp({ version: state.timestamp.version,
      expires: expiry(expires.timestamp),
      snapshotMeta: metaFile(state.snapshot.version, snapshotBytes, op.timestampDetails !== false),
      specVersion: '1.0.31' }), signWith.timestamp || state.root.roles.timestamp, state);
    write(path.join(metaDir, 'timestamp.json'), timestamp, state);
    return state;
  },
};

let state = load();
for (const op of ops) {
  const handler = handlers[op.op];
  if (!handler) throw new Error(`unknown op ${op.op}`);
  state = handler(state, op);
}
save(state);
