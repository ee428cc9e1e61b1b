// Every text the page shows, in English and Chinese. The language comes from
// the "init" reply.

const EN = {
  untitled: 'Untitled',
  newDraft: 'New Draft', folderActions: 'Folder', folderMissing: 'This folder is missing.',
  chooseFolder: 'Choose Folder…', chooseWritingFolder: 'Choose Writing Folder…', useDefaultFolder: 'Use Default Folder',
  pinned: 'Pinned', recent: 'Recent', places: 'Places', writingFolder: 'Writing Folder', noDocuments: 'No documents yet.',
  newFile: 'New Document', newFolder: 'New Folder', rename: 'Rename', renameTo: 'Rename to', duplicate: 'Duplicate',
  moveTo: 'Move To', pin: 'Pin', unpin: 'Unpin', reveal: 'Show in File Manager', copyPath: 'Copy Path', trash: 'Move to Trash',
  openTab: 'Open in New Tab', openWindow: 'Open in New Window', openFolderWindow: 'Open Folder in New Window',
  useAsFolder: 'Use as This Window’s Folder', removeFromRecent: 'Remove from Recent', sortName: 'Sort by Name', sortDate: 'Sort by Date',
  cancel: 'Cancel', close: 'Close', add: 'Add', insert: 'Insert', remove: 'Remove', goTo: 'Go To', undo: 'Undo',
  quickOpenHint: 'Open a document by name or text', noMatches: 'No matches', searching: 'Searching…',
  findInFiles: 'Find in folder', badPattern: 'Invalid pattern',
  gsCount: (m, f) => `${m} ${m === 1 ? 'match' : 'matches'} in ${f} ${f === 1 ? 'file' : 'files'}`,
  gsCut: 'Results cut short at 20,000 matches: the files after these, by path, are left out.',
  gs_cs: 'Match Case', gs_word: 'Whole Word', gs_rx: 'Regular Expression',
  gsearch: 'Find in Files', versions: 'Versions', outline: 'Outline', thoughts: 'Thoughts', cuts: 'Cuts', elsewhere: 'Outside',
  focus: 'Focus', source: 'Source Code', read: 'Read', present: 'Present', addThought: 'Add Thought',
  noVersions: 'No versions yet.', noVersionsUntitled: 'Save the document to keep versions.',
  compareHint: 'Red: only in the current text. Green: only in this version.', restore: 'Restore This Version',
  restored: 'Version restored. The text before it is in the history.', noHeadings: 'No headings.',
  thoughtsEmpty: 'No thoughts yet. Select a passage and add one.', cutsEmpty: 'Paragraphs you delete are kept here.',
  elsewhereEmpty: 'Text pasted from outside is kept here.',
  bySection: 'One Section at a Time', wholeText: 'Whole Text', prevSection: 'Previous Section', nextSection: 'Next Section',
  sectionOf: (n, all) => `Section ${n} of ${all}`,
  downloading: 'Downloading the document…', cantOpen: 'The document could not be opened.', cantRender: 'The read view could not be shown.',
  roEncoding: (enc) => `This document is in ${enc}. Convert it to UTF-8 to edit it.`, roLocked: 'This document is locked.',
  roPermission: 'You may not change this document.', convert: 'Convert to UTF-8', converted: 'Converted to UTF-8. The original is in the history.',
  convertFailed: 'The document could not be converted.',
  sideAside: (mb, p) => `This document’s side data (${mb} MB) was far larger than the document and was set aside, unread, as ${p}. Thoughts, cuts and pasted text start afresh.`,
  changedOnDisk: 'The file had been changed elsewhere; that version is kept in the history.',
  gone: 'The file was removed. Your text is still here.', goneCopy: (p) => `The file was removed. A copy of your text is at ${p}.`,
  linkedElsewhere: (p) => `The file was replaced by a link to ${p}. What you type is now saved there.`,
  saveAgain: 'Save Again',
  saveFailed: (e) => `Couldn’t save: ${e}`, savePerm: 'Couldn’t save: permission denied.', rescued: (p) => `A copy is at ${p}.`,
  newFileFailed: (e) => `Couldn’t create the document${e ? ` (${e})` : ''}.`,
  closeRefused: 'Your latest changes could not be saved. Close or quit again to discard them.',
  closeLate: 'Your latest changes are still being saved. Close or quit again to discard what is not saved yet.',
  switchRefused: 'This document stays open: its latest changes could not be saved and would be lost.',
  rescuedFrom: (n, p) => `“${n}” could not be saved. A copy of its text is at ${p}.`,
  recovered: (p) => `The newest text, which could not be saved, was brought back from ${p}.`,
  rescueOffer: (n, p) => `A rescue copy holds newer text of “${n}”, kept when a save failed: ${p}. What you see is the text of the file.`,
  rescueTake: 'Use the Copy’s Text', compare: 'Compare', rescue: 'Rescue Copy',
  rescueHint: 'Red: only in the current text. Green: only in the rescue copy.',
  rescueTaken: 'The rescue copy’s text is in the document. The text before it is in the history.',
  rescueNotTaken: 'The rescue copy’s text was not taken: the current text could not be kept in the history.',
  restoreNotKept: 'The version was not restored: the current text could not be kept in the history.',
  theirsNotTaken: 'The other version was not loaded: your text could not be kept in the history.',
  theirsUnreadable: 'The other version could not be read. Your text is unchanged.',
  accessDenied: 'Access denied.', newFolderFailed: 'Couldn’t create the folder.', duplicateFailed: 'Couldn’t duplicate the document.',
  renameFailed: 'Couldn’t rename.', moveFailed: 'Couldn’t move.', trashFailed: 'Couldn’t move to the Trash.', undoFailed: 'Couldn’t put it back.',
  trashed: (n) => `“${n}” was moved to the Trash.`,
  imageFailed: 'The picture could not be stored in the “assets” folder beside the document (no permission to write there, or the disk refused it). The text is unchanged.',
  imageReadOnly: 'This document is read-only; the picture was not added.',
  imageUnreadable: 'The picture could not be read; the text is unchanged.',
  pictureFormat: (f) => `${f} pictures cannot be shown here`, pictureMissing: 'The picture could not be loaded', linkNotFound: (n) => `“${n}” was not found.`,
  externalDirty: 'The file was changed elsewhere while you were editing.', keepMine: 'Keep Mine', loadTheirs: 'Load Theirs',
  mineInHistory: 'Loaded. Your text is in the history.', conflict: 'Other versions of this document were saved in the history.',
  doorClosed: 'Own Words on: text pasted from outside goes to Outside instead of into your draft.', doorOpen: 'Own Words off: pasted text goes into your draft.',
  keptOutside: 'The pasted text is in Outside, not in your draft: Own Words is on.', showOutside: 'Show Outside',
  tidied: 'Tidied up.', tidyNothing: 'Nothing to tidy.',
  welcome: 'Welcome to noravi. Everything you write is saved as you go.',
  btnSidebar: 'Documents Sidebar', btnSearch: 'Quick Open', btnGsearch: 'Find in Files', btnRead: 'Read', btnDoor: 'Own Words', btnMore: 'More',
  slash_h1: 'Heading 1', slash_h2: 'Heading 2', slash_h3: 'Heading 3', slash_ul: 'Bulleted List', slash_ol: 'Numbered List',
  slash_todo: 'Task List', slash_table: 'Table', slash_callout: 'Callout', slash_quote: 'Quote', slash_codeblock: 'Code Block',
  slash_math: 'Math Block', slash_hr: 'Divider',
  bold: 'Bold', italic: 'Italic', highlight: 'Highlight', link: 'Link',
  outsideCuts: 'Outside & Cuts', withKeys: (name, keys) => `${name} (${keys})`,
};

const ZH = {
  untitled: '未命名',
  newDraft: '新建文稿', folderActions: '文件夹', folderMissing: '此文件夹不存在。',
  chooseFolder: '选择文件夹…', chooseWritingFolder: '选择写作文件夹…', useDefaultFolder: '使用默认文件夹',
  pinned: '已固定', recent: '最近', places: '位置', writingFolder: '写作文件夹', noDocuments: '还没有文稿。',
  newFile: '新建文稿', newFolder: '新建文件夹', rename: '重命名', renameTo: '重命名为', duplicate: '复制副本',
  moveTo: '移动到', pin: '固定', unpin: '取消固定', reveal: '在文件管理器中显示', copyPath: '拷贝路径', trash: '移到废纸篓',
  openTab: '在新标签页中打开', openWindow: '在新窗口中打开', openFolderWindow: '在新窗口中打开文件夹',
  useAsFolder: '用作此窗口的文件夹', removeFromRecent: '从最近列表中移除', sortName: '按名称排序', sortDate: '按日期排序',
  cancel: '取消', close: '关闭', add: '添加', insert: '插入', remove: '移除', goTo: '前往', undo: '撤销',
  quickOpenHint: '按名称或内容打开文稿', noMatches: '没有匹配项', searching: '正在搜索…',
  findInFiles: '在文件夹中查找', badPattern: '无效的表达式',
  gsCount: (m, f) => `${f} 个文件中有 ${m} 处匹配`,
  gsCut: '结果在 20,000 处匹配处截断:按路径排在这些文件之后的文件未列出。',
  gs_cs: '区分大小写', gs_word: '全词匹配', gs_rx: '正则表达式',
  gsearch: '在文件夹中查找', versions: '历史版本', outline: '大纲', thoughts: '想法', cuts: '删稿', elsewhere: '外来',
  focus: '专注', source: '源码视图', read: '阅读', present: '演示', addThought: '添加想法',
  noVersions: '还没有历史版本。', noVersionsUntitled: '保存文稿后才会保留历史版本。',
  compareHint: '红色：只在当前文本中。绿色：只在此版本中。', restore: '恢复此版本',
  restored: '已恢复此版本。恢复前的文本保存在历史中。', noHeadings: '没有标题。',
  thoughtsEmpty: '还没有想法。选中一段文字即可添加。', cutsEmpty: '删除的段落会保留在这里。',
  elsewhereEmpty: '从外部粘贴的文字会保留在这里。',
  bySection: '逐节阅读', wholeText: '通读全文', prevSection: '上一节', nextSection: '下一节',
  sectionOf: (n, all) => `第 ${n} 节，共 ${all} 节`,
  downloading: '正在下载文稿…', cantOpen: '无法打开此文稿。', cantRender: '无法显示阅读视图。',
  roEncoding: (enc) => `此文稿的编码为 ${enc}。转换为 UTF-8 后即可编辑。`, roLocked: '此文稿已锁定。',
  roPermission: '你没有修改此文稿的权限。', convert: '转换为 UTF-8', converted: '已转换为 UTF-8，原文件保存在历史中。',
  convertFailed: '无法转换此文稿。',
  sideAside: (mb, p) => `此文稿的附属数据（${mb} MB）远大于文稿本身，已原样移到 ${p}，未读取。想法、删减和粘贴记录将重新开始。`,
  changedOnDisk: '文件曾在别处被修改，那个版本已保存在历史中。',
  gone: '文件已被移除，你的文字仍在这里。', goneCopy: (p) => `文件已被移除，你的文字副本保存在 ${p}。`,
  linkedElsewhere: (p) => `文件已被替换为指向 ${p} 的链接，你输入的文字现在保存到那里。`,
  saveAgain: '重新保存',
  saveFailed: (e) => `无法保存：${e}`, savePerm: '无法保存：没有权限。', rescued: (p) => `副本保存在 ${p}。`,
  newFileFailed: (e) => `无法创建文稿${e ? `（${e}）` : ''}。`,
  closeRefused: '最新的修改无法保存。再次关闭或退出将放弃这些修改。',
  closeLate: '最新的修改仍在保存中。再次关闭或退出将放弃尚未保存的内容。',
  switchRefused: '此文稿保持打开：最新的修改无法保存，切换会丢失它们。',
  rescuedFrom: (n, p) => `“${n}”无法保存，其文字副本保存在 ${p}。`,
  recovered: (p) => `未能保存的最新文字已从 ${p} 找回。`,
  rescueOffer: (n, p) => `“${n}”有较新的文字保存在救援副本中，是保存失败时留下的：${p}。当前显示的是文件中的文字。`,
  rescueTake: '使用副本的文字', compare: '比较', rescue: '救援副本',
  rescueHint: '红色：只在当前文本中。绿色：只在救援副本中。',
  rescueTaken: '救援副本的文字已放入文稿。之前的文字保存在历史中。',
  rescueNotTaken: '未使用救援副本的文字：当前文字无法保存到历史中。',
  restoreNotKept: '未恢复此版本：当前文字无法保存到历史中。',
  theirsNotTaken: '未载入另一个版本：你的文字无法保存到历史中。',
  theirsUnreadable: '无法读取另一个版本，你的文字未作改动。',
  accessDenied: '没有访问权限。', newFolderFailed: '无法创建文件夹。', duplicateFailed: '无法复制此文稿。',
  renameFailed: '无法重命名。', moveFailed: '无法移动。', trashFailed: '无法移到废纸篓。', undoFailed: '无法恢复。',
  trashed: (n) => `“${n}”已移到废纸篓。`,
  imageFailed: '无法把图片存进文稿旁的“assets”文件夹（没有写入权限，或磁盘拒绝写入）。文字未作改动。',
  imageReadOnly: '此文稿为只读，图片未加入。', imageUnreadable: '无法读取图片，文字未作改动。',
  pictureFormat: (f) => `此处无法显示 ${f} 格式的图片`, pictureMissing: '无法载入图片', linkNotFound: (n) => `找不到“${n}”。`,
  externalDirty: '你编辑时，文件在别处被修改了。', keepMine: '保留我的', loadTheirs: '载入外部版本',
  mineInHistory: '已载入。你的文字保存在历史中。', conflict: '此文稿的其他版本已保存在历史中。',
  doorClosed: '自写已开启：外部粘贴的文字会先收入「外来」，不直接混入正文。', doorOpen: '自写已关闭：粘贴的文字直接进入正文。',
  keptOutside: '粘贴的文字已收入「外来」，未进入正文：自写已开启。', showOutside: '查看外来',
  tidied: '已整理。', tidyNothing: '没有需要整理的内容。',
  welcome: '欢迎使用 noravi。你写下的一切都会自动保存。',
  btnSidebar: '文稿边栏', btnSearch: '快速打开', btnGsearch: '在文件夹中查找', btnRead: '阅读', btnDoor: '自写', btnMore: '更多',
  slash_h1: '一级标题', slash_h2: '二级标题', slash_h3: '三级标题', slash_ul: '无序列表', slash_ol: '有序列表',
  slash_todo: '任务列表', slash_table: '表格', slash_callout: '提示框', slash_quote: '引用', slash_codeblock: '代码块',
  slash_math: '公式块', slash_hr: '分隔线',
  bold: '加粗', italic: '斜体', highlight: '高亮', link: '链接',
  outsideCuts: '外来与删稿', withKeys: (name, keys) => `${name}（${keys}）`,
};

// The keys of the commands the welcome document names; the main menu binds
// the same chords, and the page's controls name them in their tooltips.
export const KEYS = {
  focus: 'Ctrl+Alt+Shift+F', read: 'Ctrl+Alt+Shift+R', thoughts: 'Ctrl+Alt+Shift+M',
  addThought: 'Ctrl+Alt+M', elsewhere: 'Ctrl+Alt+Shift+E',
};

export const TEXTS = { en: EN, zh: ZH };

export function createI18n(lang) {
  const self = {
    lang,
    setLang(l) { self.lang = l === 'zh' ? 'zh' : 'en'; },
    t(key, ...args) {
      const v = TEXTS[self.lang][key] ?? EN[key];
      if (typeof v === 'function') return v(...args);
      return v ?? key;
    },
  };
  return self;
}

// The editor's own texts (search panel).
export function editorPhrases(lang) {
  if (lang !== 'zh') {
    // The editor's own words, in the program's style of titles.
    return {
      'next': 'Next', 'previous': 'Previous', 'all': 'All', 'match case': 'Match Case', 'regexp': 'Regular Expression',
      'by word': 'Whole Word', 'replace': 'Replace', 'replace all': 'Replace All', 'close': 'Close',
      'current match': 'Current match', 'on line': 'on line', 'go': 'Go',
    };
  }
  return {
    'Find': '查找', 'Replace': '替换', 'next': '下一个', 'previous': '上一个', 'all': '全部',
    'match case': '区分大小写', 'regexp': '正则表达式', 'by word': '全词', 'replace': '替换',
    'replace all': '全部替换', 'close': '关闭', 'current match': '当前匹配', 'on line': '行',
    'Go to line': '跳到行', 'go': '前往', 'replaced $ matches': '已替换 $ 处', 'replaced match on line $': '已替换第 $ 行的匹配项',
    'Control character': '控制字符', 'Folded lines': '折叠的行', 'Unfolded lines': '展开的行', 'to': '至',
    'folded code': '折叠的代码', 'unfold': '展开', 'Selection deleted': '选中内容已删除',
    '$ pictures cannot be shown here': '此处无法显示 $ 格式的图片',
    'The picture could not be loaded': '无法载入图片',
    'Note': '注意', 'Tip': '提示', 'Important': '重要', 'Warning': '警告', 'Caution': '小心',
  };
}
