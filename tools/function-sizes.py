#!/usr/bin/env python3
"""Lines between the braces of every function (namespace or class scope) in
the C++ files under the given folders, largest first; and the largest files.
usage: tools/function-sizes.py [-n N] [-f M] DIR..."""
import os, re, sys

def strip(src):
    # comments and string/char literals out, newlines kept
    out, i, n = [], 0, len(src)
    while i < n:
        c = src[i]
        if src.startswith('//', i):
            j = src.find('\n', i); j = n if j < 0 else j
            i = j; continue
        if src.startswith('/*', i):
            j = src.find('*/', i + 2); j = n if j < 0 else j + 2
            out.append('\n' * src.count('\n', i, j)); i = j; continue
        m = re.match(r'R"([^(]*)\(', src[i:i+20]) if c == 'R' and (i == 0 or not (src[i-1].isalnum() or src[i-1] == '_')) else None
        if m:
            end = ')' + m.group(1) + '"'
            j = src.find(end, i); j = n if j < 0 else j + len(end)
            out.append('""' + '\n' * src.count('\n', i, j)); i = j; continue
        if c in '"\'':
            if c == "'" and i > 0 and src[i-1].isalnum() and i + 1 < n and src[i+1].isalnum():
                out.append(c); i += 1; continue  # digit separator 1'000
            j = i + 1
            while j < n and src[j] != c:
                j += 2 if src[j] == '\\' else 1
            out.append(c + c); i = j + 1; continue
        if c == '#' and (i == 0 or src[i-1] == '\n'):
            j = i
            while True:
                k = src.find('\n', j); k = n if k < 0 else k
                if src[k-1:k] == '\\': j = k + 1; continue
                break
            out.append('\n' * src.count('\n', i, k)); i = k; continue
        out.append(c); i += 1
    return ''.join(out)

SCOPE = re.compile(r'\b(namespace|class|struct|union|enum)\b|extern\s*""\s*$')
CTRL = re.compile(r'^\s*(if|for|while|switch|catch|do|else|try)\b')

def functions(path):
    s = strip(open(path, encoding='utf-8', errors='replace').read())
    res, i, n, head = [], 0, len(s), 0
    def match(k):
        depth = 0
        for j in range(k, n):
            if s[j] == '{': depth += 1
            elif s[j] == '}':
                depth -= 1
                if depth == 0: return j
        return n - 1
    scopes = []  # names of enclosing classes
    while i < n:
        c = s[i]
        if c in ';':
            head = i + 1
        elif c == '}':
            if scopes: scopes.pop()
            head = i + 1
        elif c == '{':
            text = s[head:i].strip()
            flat = ' '.join(text.split())
            if SCOPE.search(flat) and ')' not in flat.split('{')[-1].split(':')[0] or flat.endswith('extern ""'):
                m = re.search(r'\b(?:class|struct|union|namespace)\s+([A-Za-z_]\w*)', flat)
                scopes.append(m.group(1) if m else '')
                head = i + 1
            elif ')' in flat and not flat.rstrip().endswith('=') and not CTRL.match(flat):
                end = match(i)
                lines = s.count('\n', i, end) - 1
                lines = max(lines, 0)
                m = re.search(r'([~\w:]+(?:operator\s*\S+?)?)\s*\(', flat)
                name = m.group(1) if m else flat[:40]
                cls = [x for x in scopes if x]
                if cls and '::' not in name: name = cls[-1] + '::' + name
                res.append((lines, name, path, s.count('\n', 0, i) + 1))
                i = end; head = end + 1
            else:
                i = match(i); head = i + 1
        i += 1
    return res

def main():
    args = sys.argv[1:]
    nf, nfile = 8, 5
    if args[:1] == ['-n']: nf = int(args[1]); args = args[2:]
    if args[:1] == ['-f']: nfile = int(args[1]); args = args[2:]
    fns, files = [], []
    for d in args:
        for root, _, names in os.walk(d):
            for nm in names:
                if nm.endswith(('.cpp', '.h', '.cc', '.hpp')):
                    p = os.path.join(root, nm)
                    fns += functions(p)
                    files.append((sum(1 for _ in open(p, errors='replace')), p))
    print('largest functions (lines between braces):')
    for lines, name, p, ln in sorted(fns, key=lambda t: -t[0])[:nf]:
        print(f'  {lines:4d}  {name}  ({p}:{ln})')
    print('largest files (lines):')
    for lines, p in sorted(files, reverse=True)[:nfile]:
        print(f'  {lines:5d}  {p}')

main()
