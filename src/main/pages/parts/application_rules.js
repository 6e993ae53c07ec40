// Style rules for the application's own elements below the client's title bar:
// selectable texts, thin scroll bars, the mobile menu over the page, and the
// settings dialog fitted below the bar. Other dialogs leave `dialogMargin` px of
// the window's height free.
function applicationRules(dialogMargin) {
  var I = ' !important';
  var DESKTOP = 'html.oc-desktop-mode ';
  var SETTINGS = DESKTOP + '#settingsModal ';
  return [
    '::selection{background:#5b3a21;color:#ffe7bf;}',
    '::-webkit-scrollbar{width:6px;height:6px;}',
    '::-webkit-scrollbar-track{background:transparent;}',
    '::-webkit-scrollbar-thumb{background:rgba(0,0,0,0.18);border-radius:3px;}',
    '::-webkit-scrollbar-thumb:hover{background:rgba(0,0,0,0.32);}',
    '.messages-area,.message,.message-content,.content-body,.thinking-content,#knowledgeViewer,.cm-editor,.cm-scroller,' +
        '.note-text,.note-text *{user-select:text' + I + ';-webkit-user-select:text' + I + ';}',
    '.mobile-header-menu-panel{z-index:2147483500' + I + ';}',
    DESKTOP + '#toggleSidebarMobile,' + DESKTOP + '.mobile-header-menu{display:none' + I + ';}',
    SETTINGS + '.settings-modal-custom{width:min(960px, calc(100vw - 64px))' + I + ';max-width:960px' + I +
        ';min-width:760px' + I + ';height:calc(100vh - var(--oc-titlebar-h) - 72px)' + I +
        ';max-height:calc(100vh - var(--oc-titlebar-h) - 72px)' + I + ';min-height:520px' + I +
        ';margin:0 auto' + I + ';box-sizing:border-box' + I + ';display:flex' + I + ';flex-direction:column' + I +
        ';overflow:hidden' + I + ';}',
    DESKTOP + '#settingsModal.modal-backdrop{align-items:flex-start' + I + ';justify-content:center' + I +
        ';padding-top:calc(var(--oc-titlebar-h) + 16px)' + I + ';padding-bottom:16px' + I +
        ';box-sizing:border-box' + I + ';}',
    SETTINGS + '.modal-body{flex:1 1 auto' + I + ';min-height:0' + I + ';overflow:hidden' + I + ';display:flex' + I +
        ';flex-direction:column' + I + ';}',
    SETTINGS + '.admin-shell{display:grid' + I + ';grid-template-columns:220px minmax(0,1fr)' + I + ';gap:0' + I +
        ';height:100%' + I + ';min-height:0' + I + ';}',
    SETTINGS + '.settings-nav,' + SETTINGS + '.admin-nav{width:220px' + I + ';min-width:220px' + I +
        ';max-width:220px' + I + ';display:flex' + I + ';flex-direction:column' + I + ';height:100%' + I +
        ';min-height:0' + I + ';overflow-y:auto' + I + ';}',
    SETTINGS + '.settings-content,' + SETTINGS + '.admin-content{min-width:0' + I + ';height:100%' + I +
        ';min-height:0' + I + ';overflow:auto' + I + ';}',
    SETTINGS + '.admin-users-layout{display:grid' + I + ';grid-template-columns:280px minmax(0,1fr)' + I + ';}',
    DESKTOP + '.modal-backdrop .modal{max-height:calc(100vh - ' + dialogMargin + 'px)' + I + ';overflow:hidden' + I +
        ';}'
  ];
}
